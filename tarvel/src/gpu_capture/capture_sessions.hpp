#pragma once
// The owner of the capture threads. Every capture started through it runs
// on a thread it keeps; `stop_all` (and the destructor) stops them and waits
// for each, so no capture outlives the renderer's GPU set-up.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "capture_targets/capture_targets.hpp"
#include "gpu_capture/capture_bridge.hpp"
#include "gpu_capture/capture_thread.hpp"
#include "gpu_capture/shared_capture_texture.hpp"

namespace kx::tarvel::gpu_capture {

/// Thread: every member may be called from any thread; the main world calls
/// `start_capture_session`.
class CaptureSessions {
 public:
  CaptureSessions(std::shared_ptr<CaptureBridgeCell> bridge, capture_targets::CaptureTargets targets,
                  SourceOpener open_source);
  /// Monitors and windows of the X server.
  static std::unique_ptr<CaptureSessions> x11(std::shared_ptr<CaptureBridgeCell> bridge);
  ~CaptureSessions();
  CaptureSessions(const CaptureSessions&) = delete;
  CaptureSessions& operator=(const CaptureSessions&) = delete;

  /// Starts one capture thread for `request` that sends its notices to
  /// `frame_tx` (the caller keeps the receiver; dropping it ends the
  /// thread at its next frame) and logs "GPU capture thread spawned (W×H @
  /// F fps)" with the request's nominal output size. A request without a
  /// target captures the primary monitor. False only after `stop_all`.
  bool start_capture_session(const capture_targets::CaptureRequest& request, Sender<CaptureFrameNotice> frame_tx);

  /// Stops every capture thread and waits until each has ended; later
  /// starts are refused. The bridge cell is closed, so threads still waiting
  /// for the bridge end at once (quietly).
  void stop_all();

  /// Capture threads that have not ended yet.
  std::size_t running() const;
  /// Waits until at most `count` capture threads run; false when `timeout`
  /// passed first.
  bool wait_until_running_at_most(std::size_t count, std::chrono::milliseconds timeout) const;

  const std::shared_ptr<CaptureBridgeCell>& bridge_cell() const { return bridge_; }

 private:
  struct Session {
    std::shared_ptr<bool> ended;  // guarded by mutex_
    std::jthread thread;
  };
  void reap_locked();

  std::shared_ptr<CaptureBridgeCell> bridge_;
  capture_targets::CaptureTargets targets_;
  SourceOpener open_source_;
  mutable std::mutex mutex_;
  mutable std::condition_variable ended_;
  bool stopped_ = false;           // guarded by mutex_
  std::vector<Session> sessions_;  // guarded by mutex_
};

}  // namespace kx::tarvel::gpu_capture
