#pragma once
// A handle that wakes the app's frame loop early from another thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kx::engine {

/// Copies share one wake flag. The minimal runner sleeps between frames
/// until the next fixed step is due or until someone calls `wake`; a
/// runner that waits elsewhere (the windowed loop waits for OS events)
/// installs a relay that ends its own wait.
/// Thread: every member may be called from any thread.
class Waker {
 public:
  Waker() : state_(std::make_shared<State>()) {}

  /// Ends the current (or the next) wait of the frame loop.
  void wake() const {
    {
      std::lock_guard lock(state_->mutex);
      state_->pending = true;
      // Under the lock, so that no relay runs once `set_relay` replaced it.
      if (state_->relay) state_->relay();
    }
    state_->cv.notify_all();
  }

  /// Also calls `relay` on every later wake (empty: none). A relay must not
  /// wake this waker.
  void set_relay(std::function<void()> relay) const {
    std::lock_guard lock(state_->mutex);
    state_->relay = std::move(relay);
  }

  /// Waits until `deadline` or a wake; returns true when woken. Consumes
  /// the wake.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_until(lock, deadline, [&] { return state_->pending; });
    const bool woken = state_->pending;
    state_->pending = false;
    return woken;
  }

  /// Consumes a pending wake without waiting; returns whether there was one.
  bool take() const {
    std::lock_guard lock(state_->mutex);
    const bool woken = state_->pending;
    state_->pending = false;
    return woken;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool pending = false;          // guarded by mutex
    std::function<void()> relay;   // guarded by mutex
  };
  std::shared_ptr<State> state_;
};

}  // namespace kx::engine
