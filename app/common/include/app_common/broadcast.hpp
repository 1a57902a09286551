#pragma once
// A stream of values for any number of listeners: each listener gets each
// value after the current step (on the event loop, in the order the values
// were added); a value added while nobody listens is dropped.
//
//   auto sub = hotkeys.hotKeyActionStream().listen([](HotKeyAction a) { ... });
//
// A listener stays until its Subscription is cancelled or destroyed.
//
// Thread: the event loop's thread only.

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace kx::app {

template <class T>
class Broadcast {
  struct State {
    std::map<int, std::function<void(const T&)>> listeners;
    int next = 1;
  };

 public:
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<State> state, int id) : state_(std::move(state)), id_(id) {}
    Subscription(Subscription&& o) noexcept : state_(std::move(o.state_)), id_(std::exchange(o.id_, 0)) {}
    Subscription& operator=(Subscription&& o) noexcept {
      if (this != &o) {
        cancel();
        state_ = std::move(o.state_);
        id_ = std::exchange(o.id_, 0);
      }
      return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
      if (auto s = state_.lock()) s->listeners.erase(id_);
      state_.reset();
      id_ = 0;
    }

   private:
    std::weak_ptr<State> state_;
    int id_ = 0;
  };

  [[nodiscard]] Subscription listen(std::function<void(const T&)> listener) {
    int id = state_->next++;
    state_->listeners.emplace(id, std::move(listener));
    return Subscription(state_, id);
  }

  std::size_t listenerCount() const { return state_->listeners.size(); }

  /// Hands `value` to the current listeners after the current step; one
  /// that cancels in the meantime does not get it.
  void add(T value) {
    if (state_->listeners.empty()) return;
    std::weak_ptr<State> weak = state_;
    std::vector<int> ids;
    for (const auto& [id, l] : state_->listeners) ids.push_back(id);
    QTimer::singleShot(0, QCoreApplication::instance(), [weak, ids = std::move(ids), value = std::move(value)] {
      for (int id : ids) {
        auto s = weak.lock();
        if (!s) return;
        auto it = s->listeners.find(id);
        if (it == s->listeners.end()) continue;
        auto listener = it->second;  // a listener may cancel itself
        listener(value);
      }
    });
  }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kx::app
