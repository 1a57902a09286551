// The page bridge: injected scripts, handshake, page messages and the
// app-to-page messages with the 14 ms head-pose forwarding.
#include <QFile>
#include <QTimer>
#include <QWebEngineScript>

#include "base/log.hpp"
#include "bridge_messages.hpp"
#include "common_qor/json/json.hpp"
#include "webxr_browser/webxr_browser.hpp"
#include "webxr_browser/webxr_platform.hpp"
#include "webxr_browser/webxr_web_view.hpp"

// The script assets are compiled into this static library; its resource
// initialiser runs only when called.
static void initWebxrAssets() { Q_INIT_RESOURCE(webxr_browser_assets); }

namespace kx::webxr {
namespace {

constexpr const char* kLog = "kelmoxr::webxr_browser::bridge";
constexpr WebxrClock::Duration kFlushInterval{14};

const char* const kHandshakeScript =
    "(function() {\n"
    "  if (typeof window.__KelmoWebXRAnnounceReady === 'function') {\n"
    "    window.__KelmoWebXRAnnounceReady();\n"
    "  }\n"
    "})();\n";

QString readAsset(const QString& name) {
  QFile f(QStringLiteral(":/webxr_browser/assets/") + name);
  if (!f.open(QIODevice::ReadOnly)) {
    KX_ERROR(kLog, "Missing script asset {}", name.toStdString());
    return {};
  }
  return QString::fromUtf8(f.readAll());
}

QWebEngineScript userScript(const QString& name, const QString& source, QWebEngineScript::InjectionPoint at,
                            bool allFrames) {
  QWebEngineScript s;
  s.setName(name);
  s.setSourceCode(source);
  s.setInjectionPoint(at);
  s.setRunsOnSubFrames(allFrames);
  s.setWorldId(QWebEngineScript::MainWorld);
  return s;
}

// The page-to-app messages and how their members must look.
enum class PageMessage { Ready, SessionStart, SessionEnd, PresentationStart, PresentationEnd, PlayModeState };

std::optional<PageMessage> pageMessageType(const std::string& type) {
  if (type == "ready") return PageMessage::Ready;
  if (type == "sessionstart") return PageMessage::SessionStart;
  if (type == "sessionend") return PageMessage::SessionEnd;
  if (type == "immersivepresentationstart") return PageMessage::PresentationStart;
  if (type == "immersivepresentationend") return PageMessage::PresentationEnd;
  if (type == "playmodestate") return PageMessage::PlayModeState;
  return std::nullopt;
}

}  // namespace

void WebxrBrowser::_loadWebXRUserScript() {
  initWebxrAssets();
  QTimer::singleShot(0, this, [this] {
    if (disposed_) return;
    QList<QWebEngineScript> scripts;
    scripts << userScript(QStringLiteral("webview_youtube_360.js"), readAsset("webview_youtube_360.js"),
                          QWebEngineScript::DocumentCreation, true)
            << userScript(QStringLiteral("webview_device_orientation.js"),
                          readAsset("webview_device_orientation.js"), QWebEngineScript::DocumentCreation, true)
            << userScript(QStringLiteral("iwe.webview.min.js"), readAsset("iwe.webview.min.js"),
                          QWebEngineScript::DocumentCreation, false)
            << userScript(QStringLiteral("kelmoxr-handshake"), QString::fromLatin1(kHandshakeScript),
                          QWebEngineScript::DocumentReady, false);
    userScripts_ = scripts;
    redraw();
  });
}

void WebxrBrowser::_setupKelmoBridge(WebxrWebPage* controller, const QString& tabId) {
  WebxrTab* tab = tabById(tabId);
  if (!tab || !controller) return;
  if (tab->bridgeController != controller) {
    tab->bridgeController = controller;
    tab->bridgeListenerAdded = false;
  }
  if (!tab->bridgeListenerAdded) {
    QPointer<WebxrBrowser> self(this);
    controller->addWebMessageListener(
        QStringLiteral("KelmoXRBridge"),
        [self, tabId, page = QPointer<WebxrWebPage>(controller)](const QString& data,
                                                                 std::shared_ptr<WebxrReplyChannel> reply) {
          // Messages of a page that is no longer the tab's controller (an
          // incognito switch replaced it) are stale.
          if (!self || !page) return;
          const WebxrTab* t = self->tabById(tabId);
          if (!t || t->controller != page) return;
          self->onPageMessage(tabId, data, std::move(reply));
        });
    tab->bridgeListenerAdded = true;
  }
  _requestBridgeHandshake(controller);
}

void WebxrBrowser::_requestBridgeHandshake(WebxrWebPage* controller) {
  if (!controller) return;
  controller->runJavaScript(QString::fromLatin1(kHandshakeScript), QWebEngineScript::MainWorld);
}

void WebxrBrowser::onPageMessage(const QString& tabId, const QString& data, std::shared_ptr<WebxrReplyChannel> reply) {
  if (disposed_ || data.size() > kMaxBridgeMessageSize) return;
  auto decoded = json::from_str<json::Value>(data.toStdString());
  if (!decoded || !decoded->is_object()) return;
  _handleBridgeMessage(tabId, *decoded, std::move(reply));
}

void WebxrBrowser::_handleBridgeMessage(const QString& tabId, const json::Value& message,
                                        std::shared_ptr<WebxrReplyChannel> replyChannel) {
  const json::Value* typeValue = message.find("type");
  const std::string* type = typeValue ? typeValue->as_string() : nullptr;
  if (!type) return;
  const auto kind = pageMessageType(*type);
  if (!kind) return;
  KX_DEBUG(kLog, "WebCommand: {}", *type);
  WebxrTab* tab = tabById(tabId);
  if (!tab) return;
  const bool active = tabId == activeTabId_;
  switch (*kind) {
    case PageMessage::Ready: {
      tab->replyChannel = replyChannel;
      tab->bridgeReady = true;
      if (replyChannel) replyChannel->post(QString::fromStdString(json::to_string(typed("bridgeconnected"))));
      if (!active) return;
      _syncBridgeGlobalsFromTab(*tab);
      _queryPlayModeState();
      _syncKeyBindingsToBridge();
      _syncSessionSettingsToBridge();
      redraw();
      return;
    }
    case PageMessage::SessionStart: {
      // A WebXR session needs a user gesture in the page, as the engine's
      // own requestSession does.
      if (!hasRecentUserGesture(*tab)) {
        KX_WARN(kLog, "Ignoring a WebXR session start without a user gesture in the page");
        return;
      }
      tab->sessionActive = true;
      if (!active) return;
      _requestGlassesTracking();
      sessionActive_ = true;
      redraw();
      _ensureBridgeForwarding();
      _maybeStartPlayModeForImmersivePresentation();
      _queryPlayModeState();
      return;
    }
    case PageMessage::PresentationStart:
      if (!active) return;
      immersivePresentationActive_ = true;
      _maybeStartPlayModeForImmersivePresentation();
      return;
    case PageMessage::PresentationEnd:
      if (!active) return;
      immersivePresentationActive_ = false;
      _stopPlayModeForImmersivePresentation();
      return;
    case PageMessage::SessionEnd:
      tab->sessionActive = tab->playModeActive = tab->playModePending = false;
      if (!active) return;
      immersivePresentationActive_ = false;
      sessionActive_ = playModeActive_ = playModePending_ = false;
      playModeLockRequested_ = false;
      _applyWebViewPointerSettings(false);
      _stopPointerLockSession();
      presentationHost_->exitPresentation();
      pageFullscreen_ = false;
      redraw();
      _stopBridgeForwardingIfIdle();
      _cancelGlassesConnectionTimeout();
      _scheduleGlassesIdleShutdown();
      return;
    case PageMessage::PlayModeState: {
      const json::Value* a = message.find("active");
      const json::Value* p = message.find("pending");
      const bool isActive = a && a->as_bool().value_or(false);
      const bool isPending = p && p->as_bool().value_or(false);
      tab->playModeActive = isActive;
      tab->playModePending = isPending;
      if (!active) return;
      playModeActive_ = isActive;
      playModePending_ = isPending;
      redraw();
      _applyWebViewPointerSettings(isActive || isPending);
      if (!isActive && pointerLockSubscription_) _stopPointerLockSession();
      // An answer to an earlier query can arrive after the lock started and
      // end its pointer lock; the page's report of the lock brings it back.
      if (isActive && playModeLockRequested_ && !pointerLockSubscription_) _startPointerLockSession();
      return;
    }
  }
}

void WebxrBrowser::_syncBridgeGlobalsFromTab(const WebxrTab& tab) {
  replyChannel_ = tab.replyChannel;
  bridgeReady_ = tab.bridgeReady;
  sessionActive_ = tab.sessionActive;
  playModeActive_ = tab.playModeActive;
  playModePending_ = tab.playModePending;
}

bool WebxrBrowser::postToActivePage(const json::Value& message) {
  if (!bridgeReady_ || !replyChannel_) return false;
  return replyChannel_->post(QString::fromStdString(json::to_string(message)));
}

void WebxrBrowser::_syncKeyBindingsToBridge() {
  json::Value m = typed("keybindings");
  m.set("bindings", bindings_.toBridgeJson());
  postToActivePage(m);
}

void WebxrBrowser::_syncSessionSettingsToBridge() {
  json::Value fov = typed("fov");
  fov.set("degrees", sessionSettings_.clampedFov());
  postToActivePage(fov);
  json::Value stereo = typed("stereo");
  stereo.set("enabled", sessionSettings_.stereoEnabled);
  postToActivePage(stereo);
  json::Value passthrough = typed("passthrough");
  passthrough.set("enabled", sessionSettings_.passthroughEnabled);
  passthrough.set("fov", sessionSettings_.clampedPassthroughFov());
  postToActivePage(passthrough);
}

void WebxrBrowser::_queryPlayModeState() { postToActivePage(typed("playmodequery")); }

void WebxrBrowser::_queuePoseForBridge(const WebxrHeadPose& p) {
  latestPose_ = p;
}

void WebxrBrowser::_ensureBridgeForwarding() {
  if (!(deviceOrientationActive_ || sessionActive_) || bridgeFlushTimer_) return;
  scheduleFlushTick();
}

void WebxrBrowser::scheduleFlushTick() {
  // A periodic timer made of one-shot runs of the clock.
  bridgeFlushTimer_ = clock_.schedule(kFlushInterval, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || disposed_) return;
    scheduleFlushTick();
    _flushBridge();
  });
}

void WebxrBrowser::_stopBridgeForwardingIfIdle() {
  if (deviceOrientationActive_ || sessionActive_) return;
  clock_.cancel(std::exchange(bridgeFlushTimer_, 0));
  latestPose_.reset();
}

void WebxrBrowser::_flushBridge() {
  if (!bridgeReady_ || !replyChannel_ || !latestPose_) return;
  const WebxrHeadPose p = *latestPose_;
  if (deviceOrientationActive_) {
    json::Value m = typed("orientation");
    m.set("x", p.x);
    m.set("y", p.y);
    m.set("z", p.z);
    m.set("w", p.w);
    m.set("yaw", p.yaw);
    m.set("pitch", p.pitch);
    m.set("roll", p.roll);
    postToActivePage(m);
  }
  if (sessionActive_) {
    json::Value m = typed("imu");
    m.set("x", p.x);
    m.set("y", p.y);
    m.set("z", p.z);
    m.set("w", p.w);
    m.set("px", p.px);
    m.set("py", p.py);
    m.set("pz", p.pz);
    m.set("hasPosition", p.hasPosition);
    postToActivePage(m);
  }
}

}  // namespace kx::webxr
