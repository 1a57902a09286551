// The browser's half of the glasses link: tracking requests, the 30 s
// connection timeout, the 60 s idle shutdown and the error reports.
#include <QTimer>

#include "webxr_browser/webxr_browser.hpp"
#include "webxr_browser/webxr_platform.hpp"

namespace kx::webxr {
namespace {
constexpr WebxrClock::Duration kConnectionTimeout{30'000};
constexpr WebxrClock::Duration kIdleShutdown{60'000};
}  // namespace

void WebxrBrowser::_requestGlassesTracking(std::function<void()> done) {
  _cancelGlassesIdleShutdown();
  if (glassesTrackingRequested_) {
    if (done) done();
    return;
  }
  glassesErrorReported_ = false;
  glassesTrackingRequested_ = true;
  redraw();
  auto& start = config_.glassesCallbacks.startGlassesServer;
  if (!start) {
    glassesTrackingRequested_ = false;
    redraw();
    _reportGlassesConnectionError(QStringLiteral("Failed to start glasses tracking: no glasses server"), false);
    if (done) done();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  start([this, alive](const WebxrHeadPose& pose) {
          if (!alive.expired()) _onHeadPose(pose);
        },
        [this, alive, done = std::move(done)](std::optional<QString> error) {
          if (alive.expired() || disposed_) return;
          if (error) {
            glassesTrackingRequested_ = false;
            redraw();
            _reportGlassesConnectionError(QStringLiteral("Failed to start glasses tracking: ") + *error, false);
          } else {
            _startGlassesConnectionTimeout();
          }
          if (done) done();
        });
}

void WebxrBrowser::_startGlassesConnectionTimeout() {
  clock_.cancel(std::exchange(glassesConnectionTimer_, 0));
  glassesConnectionTimer_ = clock_.schedule(kConnectionTimeout, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || disposed_) return;
    glassesConnectionTimer_ = 0;
    if (!glassesTrackingRequested_) return;
    if (!showsActiveDot())
      _reportGlassesConnectionError(QStringLiteral(
          "Failed to connect glasses for IMU. Check that your glasses are on and try entering VR again."));
  });
}

void WebxrBrowser::_cancelGlassesConnectionTimeout() { clock_.cancel(std::exchange(glassesConnectionTimer_, 0)); }

void WebxrBrowser::_onHeadPose(const WebxrHeadPose& pose) {
  if (disposed_) return;
  if (glassesTrackingRequested_ && glassesConnectionTimer_) {
    _cancelGlassesConnectionTimeout();
    redraw();
  }
  if (deviceOrientationActive_ || sessionActive_) _queuePoseForBridge(pose);
}

void WebxrBrowser::_scheduleGlassesIdleShutdown() {
  if (!glassesTrackingRequested_) return;
  clock_.cancel(std::exchange(glassesIdleShutdownTimer_, 0));
  glassesIdleShutdownTimer_ = clock_.schedule(kIdleShutdown, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || disposed_) return;
    glassesIdleShutdownTimer_ = 0;
    if (!sessionActive_ && !deviceOrientationActive_) _stopGlassesTracking();
  });
}

void WebxrBrowser::_cancelGlassesIdleShutdown() { clock_.cancel(std::exchange(glassesIdleShutdownTimer_, 0)); }

void WebxrBrowser::_stopGlassesTracking() {
  _cancelGlassesIdleShutdown();
  _cancelGlassesConnectionTimeout();
  if (!glassesTrackingRequested_) return;
  glassesTrackingRequested_ = false;
  redraw();
  if (config_.glassesCallbacks.stopGlassesServer) config_.glassesCallbacks.stopGlassesServer([] {});
}

void WebxrBrowser::_reportGlassesConnectionError(const QString& message, bool stopServer) {
  if (glassesErrorReported_ || disposed_) return;
  glassesErrorReported_ = true;
  _cancelGlassesConnectionTimeout();
  // Shown after the current frame.
  QTimer::singleShot(0, this, [this, message] {
    if (!disposed_) config_.ui->presentError(message);
  });
  if (stopServer) _stopGlassesTracking();
}

void WebxrBrowser::onConnectionChanged() {
  if (disposed_ || !glassesTrackingRequested_) return;
  const auto& running = config_.glassesCallbacks.serverRunning;
  if (running && !running()) {
    // The server stopped on its own and said why: the next request starts
    // it again instead of counting as already running.
    _cancelGlassesIdleShutdown();
    _cancelGlassesConnectionTimeout();
    glassesTrackingRequested_ = false;
  }
  redraw();
}

}  // namespace kx::webxr
