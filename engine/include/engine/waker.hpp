#pragma once
// A handle that wakes the app's frame loop early from another thread.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kx::engine {

/// Copies share one wake flag. The minimal runner sleeps between frames
/// until the next fixed step is due or until someone calls `wake`.
/// Thread: every member may be called from any thread.
class Waker {
 public:
  Waker() : state_(std::make_shared<State>()) {}

  /// Ends the current (or the next) wait of the frame loop.
  void wake() const {
    {
      std::lock_guard lock(state_->mutex);
      state_->pending = true;
    }
    state_->cv.notify_all();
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
    bool pending = false;  // guarded by mutex
  };
  std::shared_ptr<State> state_;
};

}  // namespace kx::engine
