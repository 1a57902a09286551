#pragma once
// Typed message queues.
//
// Every reader owns a cursor and sees each message once. A message is kept
// until every reader that was registered when it was written has moved past
// it; readers in the fixed-step schedules therefore see every message even
// when several frames pass without a fixed step. A system that is skipped by
// its run condition has had its chance: its readers move to the end.
// Messages that no reader was registered for are dropped at the start of the
// next frame.

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace kx::engine {

/// The read position of one reader: the id of the next message it will see.
struct MessageCursor {
  std::uint64_t next = 0;
};

/// The queue of one message type (a world resource).
template <class T>
class Messages {
 public:
  void write(T message) {
    queue_.push_back(std::move(message));
    ++next_id_;
  }
  template <class... Args>
  void emplace(Args&&... args) {
    queue_.emplace_back(std::forward<Args>(args)...);
    ++next_id_;
  }

  /// Number of messages still kept.
  std::size_t size() const { return queue_.size(); }
  bool empty() const { return queue_.empty(); }
  std::uint64_t first_id() const { return next_id_ - queue_.size(); }
  std::uint64_t next_id() const { return next_id_; }
  const T& at_id(std::uint64_t id) const { return queue_[static_cast<std::size_t>(id - first_id())]; }

  /// Registers a reader that keeps messages alive until it has read them; it
  /// starts at the oldest message still kept.
  std::shared_ptr<MessageCursor> register_reader() {
    auto cursor = std::make_shared<MessageCursor>(MessageCursor{first_id()});
    readers_.push_back(cursor);
    return cursor;
  }

  /// A cursor that does not keep messages alive (observers, ad-hoc readers).
  MessageCursor unregistered_cursor() const { return MessageCursor{first_id()}; }

  /// Drops the messages every registered reader has passed. Runs once per
  /// frame, before the first schedule.
  void update() {
    std::uint64_t floor = next_id_;
    std::size_t live = 0;
    for (std::size_t i = 0; i < readers_.size(); ++i) {
      if (auto cursor = readers_[i].lock()) {
        if (cursor->next < floor) floor = cursor->next;
        if (live != i) readers_[live] = std::move(readers_[i]);
        ++live;
      }
    }
    readers_.resize(live);
    while (first_id() < floor && !queue_.empty()) queue_.pop_front();
  }

  /// Drops every message at once.
  void clear() { queue_.clear(); }

  std::size_t registered_readers() const {
    std::size_t n = 0;
    for (const auto& weak : readers_) n += weak.expired() ? 0 : 1;
    return n;
  }

 private:
  std::deque<T> queue_;
  std::uint64_t next_id_ = 0;
  std::vector<std::weak_ptr<MessageCursor>> readers_;
};

/// The messages between a cursor and the end of the queue at the moment of
/// reading. Stays valid while new messages are written.
template <class T>
class MessageRange {
 public:
  class iterator {
   public:
    using difference_type = std::ptrdiff_t;
    using value_type = T;
    iterator() = default;
    iterator(const Messages<T>* q, std::uint64_t id) : q_(q), id_(id) {}
    const T& operator*() const { return q_->at_id(id_); }
    const T* operator->() const { return &q_->at_id(id_); }
    iterator& operator++() {
      ++id_;
      return *this;
    }
    iterator operator++(int) {
      auto old = *this;
      ++id_;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.id_ == b.id_; }

   private:
    const Messages<T>* q_ = nullptr;
    std::uint64_t id_ = 0;
  };

  MessageRange(const Messages<T>* q, std::uint64_t begin, std::uint64_t end) : q_(q), begin_(begin), end_(end) {}
  iterator begin() const { return {q_, begin_}; }
  iterator end() const { return {q_, end_}; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const { return begin_ == end_; }

 private:
  const Messages<T>* q_;
  std::uint64_t begin_;
  std::uint64_t end_;
};

/// Reads the messages of `queue` not yet seen through `cursor` and moves the
/// cursor past them.
template <class T>
MessageRange<T> read_messages(const Messages<T>& queue, MessageCursor& cursor) {
  std::uint64_t begin = cursor.next < queue.first_id() ? queue.first_id() : cursor.next;
  cursor.next = queue.next_id();
  return MessageRange<T>(&queue, begin, queue.next_id());
}

}  // namespace kx::engine
