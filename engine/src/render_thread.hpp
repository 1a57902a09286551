#pragma once
// The app's render thread: runs one job at a time (the sub-apps' steps after
// extraction) beside the thread that posts them.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kx::engine {

/// Thread: `post` and `wait` are called by the app's thread (one poster);
/// the destructor waits for the job in flight, runs `on_end` on the render
/// thread and joins it.
class RenderThread {
 public:
  /// Starts the thread ("render"); `on_end` runs on it last.
  explicit RenderThread(std::function<void()> on_end);
  ~RenderThread();
  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;

  /// Runs `job` on the render thread, after the job in flight.
  void post(std::function<void()> job);
  /// Waits until no job is in flight.
  void wait();

 private:
  void run();

  std::function<void()> on_end_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;  // guarded by mutex_
  bool busy_ = false;          // guarded by mutex_
  bool stop_ = false;          // guarded by mutex_
  std::thread thread_;         // last: started once the rest is set
};

}  // namespace kx::engine
