#pragma once
// `WebxrGlassesCallbacks`: how the browser reaches the glasses link of the
// screen that hosts it (the WebXR view): start and stop of the glasses
// server, the link state for the connecting banner and the active dot, and
// a change counter that ticks whenever that state may have changed.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "webxr_browser/models/webxr_head_pose.hpp"

namespace kx::webxr {

/// An integer change counter; listeners are told on every increment.
class WebxrChangeCounter : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  int value() const { return value_; }
  void increment() {
    ++value_;
    emit changed(value_);
  }

 signals:
  void changed(int value);

 private:
  int value_ = 0;
};

using WebxrPoseCallback = std::function<void(const WebxrHeadPose&)>;

struct WebxrGlassesCallbacks {
  /// Starts the glasses server (or only swaps the pose callback when it
  /// runs); `done` gets an error text when the start failed.
  std::function<void(WebxrPoseCallback onPose, std::function<void(std::optional<QString> error)> done)>
      startGlassesServer;
  /// Stops it; `done` runs once stopped.
  std::function<void(std::function<void()> done)> stopGlassesServer;
  /// Whether the server still runs; it can stop on its own (a glasses error,
  /// a lost link, a renderer that ended). Null: it runs while requested.
  std::function<bool()> serverRunning;
  std::function<bool()> showConnectingBanner;
  std::function<bool()> showActiveDot;
  std::function<QString()> connectingBannerText;
  /// The host's change counter (may be null).
  WebxrChangeCounter* connectionChanged = nullptr;
};

}  // namespace kx::webxr
