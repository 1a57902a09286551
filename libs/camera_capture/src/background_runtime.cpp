#include "background_runtime.hpp"

#include <system_error>

#include "base/fatal.hpp"

namespace kx::camera_capture {

struct BackgroundRuntime::Task {
  Body body;
  bool started = false;  // guarded by the runtime's mutex_
  bool done = false;     // guarded by the runtime's mutex_
};

BackgroundRuntime& BackgroundRuntime::instance() {
  static BackgroundRuntime runtime;
  return runtime;
}

BackgroundRuntime::BackgroundRuntime() {
  try {
    for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { run(); });
  } catch (const std::system_error& e) {
    fatal(std::string("failed to start the camera_capture background runtime: ") + e.what());
  }
}

BackgroundRuntime::~BackgroundRuntime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    shutting_down_.store(true);
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::shared_ptr<BackgroundRuntime::Task> BackgroundRuntime::spawn(Body body) {
  auto task = std::make_shared<Task>();
  task->body = std::move(body);
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(task);
  }
  changed_.notify_all();
  return task;
}

bool BackgroundRuntime::cancel(const std::shared_ptr<Task>& task) {
  std::lock_guard lock(mutex_);
  if (task->started) return false;
  std::erase(queue_, task);
  task->done = true;
  return true;
}

void BackgroundRuntime::wait(const std::shared_ptr<Task>& task) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return task->done; });
}

void BackgroundRuntime::run() {
  set_thread_name("camera-worker");
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    std::shared_ptr<Task> task = std::move(queue_.front());
    queue_.pop_front();
    task->started = true;
    lock.unlock();
    task->body(shutting_down_);
    Body finished = std::move(task->body);  // the task's state goes on this thread
    finished = nullptr;
    lock.lock();
    task->done = true;
    changed_.notify_all();
  }
}

}  // namespace kx::camera_capture
