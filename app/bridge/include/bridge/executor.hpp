#pragma once
// Where the bridge delivers replies and stream items: the caller's event
// loop. The library posts from its own threads; the executor runs each task
// on the loop's thread, in posting order.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kx::bridge {

class Executor {
 public:
  virtual ~Executor() = default;
  /// Thread: any.
  virtual void post(std::function<void()> task) = 0;
};

/// An executor whose tasks run when its owner says so (tests, simple loops).
class ManualExecutor final : public Executor {
 public:
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
  }

  /// Runs the tasks queued now and those they post; returns how many ran.
  int run_pending() {
    int n = 0;
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return n;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      ++n;
    }
  }

  /// Runs tasks until `done()` holds or the deadline passes; true when done.
  template <class Pred>
  bool run_until(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      run_pending();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!posted_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return done();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
};

}  // namespace kx::bridge
