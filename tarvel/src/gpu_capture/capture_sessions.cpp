#include "gpu_capture/capture_sessions.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "gpu_capture/log_target.hpp"
#include "gpu_capture/x11_capture_source.hpp"

namespace kx::tarvel::gpu_capture {

CaptureSessions::CaptureSessions(std::shared_ptr<CaptureBridgeCell> bridge, capture_targets::CaptureTargets targets,
                                 SourceOpener open_source)
    : bridge_(std::move(bridge)), targets_(std::move(targets)), open_source_(std::move(open_source)) {}

std::unique_ptr<CaptureSessions> CaptureSessions::x11(std::shared_ptr<CaptureBridgeCell> bridge) {
  return std::make_unique<CaptureSessions>(std::move(bridge), capture_targets::CaptureTargets::x11(),
                                           [](const CaptureSessionOptions& o) { return open_x11_source(o); });
}

CaptureSessions::~CaptureSessions() { stop_all(); }

bool CaptureSessions::start_capture_session(const capture_targets::CaptureRequest& request,
                                            Sender<CaptureFrameNotice> frame_tx) {
  const capture_targets::Size size = targets_.output_frame_size(request);
  CaptureSessionOptions options;
  options.target = request.target ? request.target : targets_.primary_display();
  options.cursor_visible = request.cursor_visible;
  options.border_visible = request.border_visible;
  options.min_update_interval = min_update_interval(request.frame_rate);

  std::unique_lock lock(mutex_);
  if (stopped_) return false;
  reap_locked();
  // Subscribing under the sessions' lock keeps `stop_all` from missing it.
  Receiver<CaptureBridgeRef> bridge_rx = bridge_->subscribe();
  auto ended = std::make_shared<bool>(false);
  try {
    std::jthread thread([this, ended, options = std::move(options), bridge_rx = std::move(bridge_rx),
                         frame_tx = std::move(frame_tx)](std::stop_token stop) mutable {
      pthread_setname_np(pthread_self(), "gpu_capture");
      capture_thread(std::move(stop), std::move(bridge_rx), std::move(frame_tx), options, open_source_);
      {
        std::lock_guard guard(mutex_);
        *ended = true;
      }
      ended_.notify_all();
    });
    sessions_.push_back(Session{std::move(ended), std::move(thread)});
  } catch (const std::system_error& e) {
    fatal(std::string("failed to spawn the GPU capture thread: ") + e.what());
  }
  lock.unlock();
  KX_INFO(kLog, "GPU capture thread spawned ({}×{} @ {} fps)", size.width, size.height, request.frame_rate);
  return true;
}

void CaptureSessions::stop_all() {
  std::vector<Session> sessions;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    sessions.swap(sessions_);
  }
  for (auto& s : sessions) s.thread.request_stop();
  // Threads still waiting for the bridge wake at once.
  bridge_->close();
  // Joined outside the lock: an ending thread takes it to mark itself.
  for (auto& s : sessions) s.thread.join();
  ended_.notify_all();
}

std::size_t CaptureSessions::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(sessions_.begin(), sessions_.end(), [](const Session& s) { return !*s.ended; }));
}

bool CaptureSessions::wait_until_running_at_most(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(sessions_.begin(), sessions_.end(),
                                                  [](const Session& s) { return !*s.ended; })) <= count;
  });
}

void CaptureSessions::reap_locked() {
  // An ended thread has only its last few instructions left; joining it
  // here keeps the list from growing.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (*it->ended) {
      it->thread.join();
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kx::tarvel::gpu_capture
