#pragma once
// The WebXR view's glasses link: the loopback UDP listener, the renderer
// started as a udp pose server towards it, the link state the browser shows
// (connecting banner, active dot), error reports and the recenter hotkey.
//
// Thread: the UI thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include "bridge/records.hpp"
#include "webxr_browser/webxr_glasses_callbacks.hpp"
#include "webxr_browser/webxr_imu_udp_listener.hpp"
#include "webxr_view/webxr_view_services.hpp"

namespace kx::webxr_view {

/// The renderer's destination and the listener's port.
inline constexpr quint16 kWebxrUdpPort = 4299;

class WebxrGlassesLink final : public QObject {
  Q_OBJECT
 public:
  WebxrGlassesLink(WebxrViewServices& services, bridge::ArDevice device, quint16 udpPort = kWebxrUdpPort,
                   QObject* parent = nullptr);
  /// dispose: drops the callback, stops the listener and the renderer.
  ~WebxrGlassesLink() override;

  /// The renderer's server arguments: "--host" "127.0.0.1" "--port" "<port>".
  QStringList serverArgs() const;

  void _startGlassesServer(webxr::WebxrPoseCallback onPose, std::function<void(std::optional<QString>)> done);
  void _stopGlassesServer(std::function<void()> done);
  bool _showGlassesConnectingBanner() const;
  bool _showGlassesActiveDot() const;
  QString connectingBannerText() const;
  void _onFusionEvent(const bridge::FusionEvent& event);
  /// The renderer ended by itself: while the server runs, nothing will
  /// connect any more, so the wait ends with an error report.
  void _onRendererExited(int exitCode);
  void _handleHotKeyAction(bridge::HotKeyAction action);
  void _requestXrRecenter();
  void _reportGlassesConnectionError(const QString& message);

  /// The callbacks handed to the browser.
  webxr::WebxrGlassesCallbacks callbacks();
  webxr::WebxrChangeCounter& connectionChanged() { return connectionChanged_; }

  bool glassesServerRunning() const { return glassesServerRunning_; }
  bool poseReceived() const { return poseReceived_; }
  const std::optional<QString>& connectedGlassesName() const { return connectedGlassesName_; }
  webxr::WebxrImuUdpListener& udpListener() { return udpListener_; }

 private:
  void _notifyConnectionChanged() { connectionChanged_.increment(); }
  void onLinkSignals();
  void handlePose(double x, double y, double z, double w, double px, double py, double pz, bool hasPosition, double yaw,
              double pitch, double roll);

  WebxrViewServices& services_;
  bridge::ArDevice device_;
  quint16 port_;
  webxr::WebxrImuUdpListener udpListener_;
  webxr::WebxrChangeCounter connectionChanged_;
  bool glassesServerRunning_ = false;
  bool poseReceived_ = false;
  bool connectionErrorReported_ = false;
  bool wasZiVivazConnected_ = false;
  std::optional<QString> connectedGlassesName_;
  webxr::WebxrPoseCallback poseCallback_;
  bool disposed_ = false;
};

}  // namespace kx::webxr_view
