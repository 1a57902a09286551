#include "webxr_view/webxr_glasses_link.hpp"

#include <QTimer>

#include "base/log.hpp"

namespace kx::webxr_view {
namespace {
constexpr const char* kLog = "kelmoxr::modules::webxr_view";
}

WebxrGlassesLink::WebxrGlassesLink(WebxrViewServices& services, bridge::ArDevice device, quint16 udpPort,
                                   QObject* parent)
    : QObject(parent), services_(services), device_(std::move(device)), port_(udpPort) {
  connect(&services_, &WebxrViewServices::fusionEvent, this, &WebxrGlassesLink::_onFusionEvent);
  connect(&services_, &WebxrViewServices::hotKeyAction, this, &WebxrGlassesLink::_handleHotKeyAction);
  connect(&services_, &WebxrViewServices::linkStateChanged, this, &WebxrGlassesLink::onLinkSignals);
  connect(&services_, &WebxrViewServices::rendererExited, this, &WebxrGlassesLink::_onRendererExited);
  // The effect runs once with the current values.
  onLinkSignals();
}

WebxrGlassesLink::~WebxrGlassesLink() {
  disposed_ = true;
  disconnect(&services_, nullptr, this, nullptr);
  poseCallback_ = nullptr;
  udpListener_.stop();
  services_.stopZiVivazProcessIfRunning([] {});
}

QStringList WebxrGlassesLink::serverArgs() const {
  return {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QString::number(port_)};
}

webxr::WebxrGlassesCallbacks WebxrGlassesLink::callbacks() {
  QPointer<WebxrGlassesLink> self(this);
  webxr::WebxrGlassesCallbacks c;
  c.startGlassesServer = [self](webxr::WebxrPoseCallback onPose, std::function<void(std::optional<QString>)> done) {
    if (!self) {
      done(QStringLiteral("the WebXR screen is closed"));
      return;
    }
    self->_startGlassesServer(std::move(onPose), std::move(done));
  };
  c.stopGlassesServer = [self](std::function<void()> done) {
    if (self)
      self->_stopGlassesServer(std::move(done));
    else if (done)
      done();
  };
  c.serverRunning = [self] { return self && self->glassesServerRunning_; };
  c.showConnectingBanner = [self] { return self && self->_showGlassesConnectingBanner(); };
  c.showActiveDot = [self] { return self && self->_showGlassesActiveDot(); };
  c.connectingBannerText = [self] { return self ? self->connectingBannerText() : QString(); };
  c.connectionChanged = &connectionChanged_;
  return c;
}

void WebxrGlassesLink::_startGlassesServer(webxr::WebxrPoseCallback onPose,
                                           std::function<void(std::optional<QString>)> done) {
  if (glassesServerRunning_) {
    poseCallback_ = std::move(onPose);
    if (done) done(std::nullopt);
    return;
  }
  connectionErrorReported_ = false;
  wasZiVivazConnected_ = false;
  connectedGlassesName_.reset();
  poseCallback_ = std::move(onPose);
  glassesServerRunning_ = true;
  poseReceived_ = false;
  _notifyConnectionChanged();
  auto bound = udpListener_.start(
      [this](double x, double y, double z, double w, double px, double py, double pz, bool hasPosition, double yaw,
             double pitch, double roll) { handlePose(x, y, z, w, px, py, pz, hasPosition, yaw, pitch, roll); },
      port_);
  if (!bound) {
    // Nothing runs: the next request starts again.
    glassesServerRunning_ = false;
    poseCallback_ = nullptr;
    _notifyConnectionChanged();
    if (done) done(bound.error());
    return;
  }
  services_.startArServer(bridge::AppFeatures::webXRBrowser, device_, bridge::ArServerType::udp, serverArgs(),
                          [done = std::move(done)] {
                            if (done) done(std::nullopt);
                          });
}

void WebxrGlassesLink::handlePose(double x, double y, double z, double w, double px, double py, double pz,
                              bool hasPosition, double yaw, double pitch, double roll) {
  if (!poseReceived_) {
    poseReceived_ = true;
    _notifyConnectionChanged();
  }
  if (!poseCallback_) return;
  poseCallback_(webxr::WebxrHeadPose{x, y, z, w, px, py, pz, hasPosition, yaw, pitch, roll});
}

void WebxrGlassesLink::_stopGlassesServer(std::function<void()> done) {
  poseCallback_ = nullptr;
  if (glassesServerRunning_) {
    glassesServerRunning_ = false;
    poseReceived_ = false;
    _notifyConnectionChanged();
    udpListener_.stop();
    services_.stopZiVivazProcessIfRunning([done = std::move(done)] {
      if (done) done();
    });
    return;
  }
  udpListener_.stop();
  if (done) done();
}

bool WebxrGlassesLink::_showGlassesConnectingBanner() const {
  return glassesServerRunning_ && (services_.isStarting() || (!services_.isConnected() && !poseReceived_));
}

bool WebxrGlassesLink::_showGlassesActiveDot() const {
  return glassesServerRunning_ && !services_.isStarting() && (services_.isConnected() || poseReceived_);
}

QString WebxrGlassesLink::connectingBannerText() const {
  return services_.isStarting() ? QStringLiteral("Starting glasses server")
                                : QStringLiteral("Waiting for glasses connection");
}

void WebxrGlassesLink::onLinkSignals() {
  if (disposed_) return;
  if (services_.isConnected()) {
    wasZiVivazConnected_ = true;
  } else if (wasZiVivazConnected_ && glassesServerRunning_) {
    wasZiVivazConnected_ = false;
    _reportGlassesConnectionError(QStringLiteral("Glasses server disconnected. Try restarting the app."));
  }
  if (glassesServerRunning_) _notifyConnectionChanged();
}

void WebxrGlassesLink::_onFusionEvent(const bridge::FusionEvent& event) {
  if (const auto* c = std::get_if<bridge::fusion_event::GlassConnected>(&event)) {
    connectedGlassesName_ = QString::fromStdString(c->field0);
  } else if (std::holds_alternative<bridge::fusion_event::GlassDisconnected>(event)) {
    const bool hadName = connectedGlassesName_.has_value();
    connectedGlassesName_.reset();
    if (hadName && glassesServerRunning_)
      _reportGlassesConnectionError(
          QStringLiteral("Glasses disconnected. Reconnect your glasses and enter VR again."));
  } else if (const auto* e = std::get_if<bridge::fusion_event::Error>(&event)) {
    if (glassesServerRunning_)
      _reportGlassesConnectionError(QStringLiteral("Glasses error: ") + QString::fromStdString(e->field0));
  }
  _notifyConnectionChanged();
}

void WebxrGlassesLink::_onRendererExited(int exitCode) {
  if (!glassesServerRunning_) return;
  KX_INFO(kLog, "The glasses server ended by itself with exit code {}", exitCode);
  _reportGlassesConnectionError(
      QStringLiteral("The glasses server stopped. Check that your glasses are connected and enter VR again."));
}

void WebxrGlassesLink::_reportGlassesConnectionError(const QString& message) {
  if (connectionErrorReported_ || disposed_) return;
  connectionErrorReported_ = true;
  QTimer::singleShot(0, this, [this, message] { services_.presentError(message); });
  _stopGlassesServer({});
}

void WebxrGlassesLink::_handleHotKeyAction(bridge::HotKeyAction action) {
  if (action == bridge::HotKeyAction::recenter) _requestXrRecenter();
}

void WebxrGlassesLink::_requestXrRecenter() {
  KX_DEBUG(kLog, "Recenter requested");
  services_.sendRecenterCommand();
}

}  // namespace kx::webxr_view
