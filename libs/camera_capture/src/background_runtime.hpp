#pragma once
// The camera library's background runtime: two named threads that run the
// cameras' worker tasks, one task per thread at a time, in the order they
// were spawned. Built at the first camera of the process and kept until the
// process ends; its destructor tells running tasks to end and joins both
// threads.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kx::camera_capture {

class BackgroundRuntime {
 public:
  /// A task's body; it should return soon after `shutting_down` turns true.
  using Body = std::function<void(const std::atomic<bool>& shutting_down)>;
  struct Task;

  static constexpr int kThreads = 2;

  /// The process's runtime; stops the program when its threads cannot be
  /// started.
  static BackgroundRuntime& instance();

  BackgroundRuntime();
  ~BackgroundRuntime();
  BackgroundRuntime(const BackgroundRuntime&) = delete;
  BackgroundRuntime& operator=(const BackgroundRuntime&) = delete;

  std::shared_ptr<Task> spawn(Body body);
  /// Removes a task that has not started yet. False when it has.
  bool cancel(const std::shared_ptr<Task>& task);
  /// Waits until a started task has ended.
  void wait(const std::shared_ptr<Task>& task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Task>> queue_;  // guarded by mutex_
  bool stopping_ = false;                     // guarded by mutex_
  std::atomic<bool> shutting_down_{false};
  std::vector<std::thread> threads_;  // last: joined before the rest goes
};

}  // namespace kx::camera_capture
