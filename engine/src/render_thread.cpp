#include "render_thread.hpp"

#include <pthread.h>

namespace kx::engine {

RenderThread::RenderThread(std::function<void()> on_end) : on_end_(std::move(on_end)), thread_([this] { run(); }) {}

RenderThread::~RenderThread() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RenderThread::post(std::function<void()> job) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
}

void RenderThread::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !busy_; });
}

void RenderThread::run() {
  pthread_setname_np(pthread_self(), "render");
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return busy_ || stop_; });
      if (!busy_) break;
      job = std::move(job_);
    }
    job();
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    changed_.notify_all();
  }
  if (on_end_) on_end_();
}

}  // namespace kx::engine
