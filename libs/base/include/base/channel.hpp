#pragma once
// Multi-producer channels, bounded and unbounded.
//
//   auto [tx, rx] = kx::bounded<FusionEvent>(64);
//   tx.send(ev);                     // blocks while full
//   tx.send_timeout(ev, 50ms);       // gives up after the deadline
//   tx.try_send(ev);                 // never blocks
//   rx.recv_timeout(10ms);           // waits at most 10 ms
//
// A Sender can be copied (one more producer); when the last Sender is gone
// the receiver drains what is queued and then reports Disconnected. When the
// Receiver is gone every send fails with Disconnected and hands the value
// back.
//
// Thread: all operations are safe from any thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <tl/expected.hpp>

namespace kx {

enum class ChannelError { Empty, Full, Timeout, Disconnected };

inline const char* to_string(ChannelError e) {
  switch (e) {
    case ChannelError::Empty: return "channel empty";
    case ChannelError::Full: return "channel full";
    case ChannelError::Timeout: return "timed out";
    case ChannelError::Disconnected: return "channel disconnected";
  }
  return "?";
}

/// A failed send gives the value back.
template <class T>
struct SendError {
  ChannelError kind;
  T value;
};

namespace detail {
template <class T>
struct ChannelCore {
  explicit ChannelCore(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::deque<T> queue;      // guarded by mutex
  std::size_t capacity;     // 0 = unbounded
  std::size_t senders = 0;  // guarded by mutex
  bool receiver_alive = true;  // guarded by mutex

  bool full_locked() const { return capacity != 0 && queue.size() >= capacity; }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
  Sender(const Sender& o) : core_(o.core_) { attach(); }
  Sender(Sender&& o) noexcept : core_(std::move(o.core_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(core_, o.core_);
    return *this;
  }
  ~Sender() { detach(); }

  /// Blocks while a bounded channel is full.
  tl::expected<void, SendError<T>> send(T value) { return send_until(std::move(value), std::nullopt); }

  template <class Rep, class Period>
  tl::expected<void, SendError<T>> send_timeout(T value, std::chrono::duration<Rep, Period> timeout) {
    return send_until(std::move(value), std::chrono::steady_clock::now() + timeout);
  }

  tl::expected<void, SendError<T>> try_send(T value) {
    if (!core_) return tl::unexpected(SendError<T>{ChannelError::Disconnected, std::move(value)});
    std::unique_lock lock(core_->mutex);
    if (!core_->receiver_alive) return tl::unexpected(SendError<T>{ChannelError::Disconnected, std::move(value)});
    if (core_->full_locked()) return tl::unexpected(SendError<T>{ChannelError::Full, std::move(value)});
    core_->queue.push_back(std::move(value));
    lock.unlock();
    core_->not_empty.notify_one();
    return {};
  }

  bool is_disconnected() const {
    if (!core_) return true;
    std::lock_guard lock(core_->mutex);
    return !core_->receiver_alive;
  }
  std::size_t len() const {
    if (!core_) return 0;
    std::lock_guard lock(core_->mutex);
    return core_->queue.size();
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  tl::expected<void, SendError<T>> send_until(T value,
                                              std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!core_) return tl::unexpected(SendError<T>{ChannelError::Disconnected, std::move(value)});
    std::unique_lock lock(core_->mutex);
    auto ready = [&] { return !core_->receiver_alive || !core_->full_locked(); };
    if (deadline) {
      if (!core_->not_full.wait_until(lock, *deadline, ready))
        return tl::unexpected(SendError<T>{ChannelError::Timeout, std::move(value)});
    } else {
      core_->not_full.wait(lock, ready);
    }
    if (!core_->receiver_alive) return tl::unexpected(SendError<T>{ChannelError::Disconnected, std::move(value)});
    core_->queue.push_back(std::move(value));
    lock.unlock();
    core_->not_empty.notify_one();
    return {};
  }
  void attach() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  void detach() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      --core_->senders;
    }
    core_->not_empty.notify_all();
    core_.reset();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& o) noexcept : core_(std::move(o.core_)) {}
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      close();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  /// Blocks until a value arrives or every sender is gone.
  tl::expected<T, ChannelError> recv() { return recv_until(std::nullopt); }

  template <class Rep, class Period>
  tl::expected<T, ChannelError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  tl::expected<T, ChannelError> try_recv() {
    if (!core_) return tl::unexpected(ChannelError::Disconnected);
    std::unique_lock lock(core_->mutex);
    if (core_->queue.empty())
      return tl::unexpected(core_->senders == 0 ? ChannelError::Disconnected : ChannelError::Empty);
    return pop_locked(lock);
  }

  bool is_disconnected() const {
    if (!core_) return true;
    std::lock_guard lock(core_->mutex);
    return core_->senders == 0;
  }
  std::size_t len() const {
    if (!core_) return 0;
    std::lock_guard lock(core_->mutex);
    return core_->queue.size();
  }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  tl::expected<T, ChannelError> recv_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!core_) return tl::unexpected(ChannelError::Disconnected);
    std::unique_lock lock(core_->mutex);
    auto ready = [&] { return !core_->queue.empty() || core_->senders == 0; };
    if (deadline) {
      if (!core_->not_empty.wait_until(lock, *deadline, ready)) return tl::unexpected(ChannelError::Timeout);
    } else {
      core_->not_empty.wait(lock, ready);
    }
    if (core_->queue.empty()) return tl::unexpected(ChannelError::Disconnected);
    return pop_locked(lock);
  }
  T pop_locked(std::unique_lock<std::mutex>& lock) {
    T value = std::move(core_->queue.front());
    core_->queue.pop_front();
    lock.unlock();
    core_->not_full.notify_one();
    return value;
  }
  void close() {
    if (!core_) return;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      core_->queue.clear();
    }
    core_->not_full.notify_all();
    core_.reset();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

/// A channel holding at most `capacity` values (capacity >= 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  auto core = std::make_shared<detail::ChannelCore<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto core = std::make_shared<detail::ChannelCore<T>>(0);
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace kx
