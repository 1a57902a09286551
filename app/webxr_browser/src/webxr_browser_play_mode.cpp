// Play mode: the pointer lock, host mouse input, key forwarding, Escape,
// automatic play mode for immersive presentations, the context-menu switch
// and the glasses gyro mode for 360° video.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "bridge_messages.hpp"
#include "common_qor/json/json.hpp"
#include "webxr_browser/webxr_browser.hpp"
#include "webxr_browser/webxr_platform.hpp"
#include "webxr_browser/webxr_web_view.hpp"

namespace kx::webxr {
namespace {

constexpr WebxrClock::Duration kLockRetry{250};

const char* const kExitImmersiveScript =
    "(async function() {\n"
    "  try {\n"
    "    if (document.fullscreenElement != null && document.exitFullscreen) {\n"
    "      await document.exitFullscreen();\n"
    "    }\n"
    "  } catch (e) {}\n"
    "  try {\n"
    "    await window.__KelmoWebXR?.endSession?.();\n"
    "  } catch (e) {}\n"
    "})();\n";

json::Value playMode(bool lock) {
  json::Value v = typed("playmode");
  v.set("lock", lock);
  return v;
}

}  // namespace

void WebxrBrowser::_togglePlayModeLock() {
  if (playModeActive_ || playModePending_)
    _setPlayModeLocked(false);
  else
    _setPlayModeLocked(true);
}

void WebxrBrowser::_setPlayModeLocked(bool locked) {
  playModeLockRequested_ = locked;
  if (locked) {
    postToActivePage(typed("inputreset"));
    _syncKeyBindingsToBridge();
    _applyWebViewPointerSettings(true);
    postToActivePage(playMode(true));
    _startPointerLockSession();
    postToActivePage(playMode(true));
    _queryPlayModeState();
    _retryPlayModeLockIfNeeded();
    return;
  }
  _stopPointerLockSession();
  postToActivePage(typed("inputreset"));
  postToActivePage(playMode(false));
  _applyWebViewPointerSettings(false);
  playModeActive_ = playModePending_ = false;
  redraw();
}

void WebxrBrowser::_retryPlayModeLockIfNeeded() {
  clock_.schedule(kLockRetry, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || disposed_) return;
    if (sessionActive_ && !playModeActive_ && !playModePending_) {
      postToActivePage(playMode(true));
      _queryPlayModeState();
    }
  });
}

void WebxrBrowser::_startPointerLockSession() {
  if (pointerLockSubscription_) return;
  _startPlayModeInputCapture();
  WebxrWebView* target = webViewOf(activeTabId_);
  std::weak_ptr<bool> alive = alive_;
  pointerLockSubscription_ = config_.pointerLock->start(
      target ? static_cast<QWidget*>(target) : static_cast<QWidget*>(this),
      [this, alive](double dx, double dy) {
        if (!alive.expired()) _forwardPointerDelta(dx, dy);
      },
      [this, alive] {
        // The session ended by itself: only forget it.
        if (!alive.expired()) pointerLockSubscription_ = WebxrSubscription();
      });
  playModeActive_ = true;
  playModePending_ = false;
  redraw();
}

void WebxrBrowser::_stopPointerLockSession() {
  WebxrSubscription lock = std::move(pointerLockSubscription_);
  lock.cancel();
  _stopPlayModeInputCapture();
  config_.pointerLock->showPointer();
}

void WebxrBrowser::_startPlayModeInputCapture() {
  const auto& cc = config_.controllerCallbacks;
  if (!cc.enabled || playModeInputSubscription_ || !cc.events) return;
  std::weak_ptr<bool> alive = alive_;
  playModeInputSubscription_ = cc.events(
      [this, alive](const WebxrControllerInputEvent& e) {
        if (!alive.expired()) _onControllerInputEvent(e);
      },
      [](const QString&) {});
}

void WebxrBrowser::_stopPlayModeInputCapture() {
  WebxrSubscription capture = std::move(playModeInputSubscription_);
  capture.cancel();
}

void WebxrBrowser::_onControllerInputEvent(const WebxrControllerInputEvent& event) {
  if (const auto* b = std::get_if<WebxrControllerButtonEvent>(&event))
    _forwardPointerButton(b->button, b->pressed);
  else if (const auto* w = std::get_if<WebxrControllerWheelEvent>(&event))
    _forwardPointerWheel(w->deltaY);
}

bool WebxrBrowser::canForwardInput() const {
  return bridgeReady_ && playModeActive_ && sessionActive_ && replyChannel_;
}

void WebxrBrowser::_forwardPointerDelta(double dx, double dy) {
  if (!canForwardInput() || (dx == 0.0 && dy == 0.0)) return;
  const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
  json::Value m = typed("pointer");
  m.set("dx", dx);
  m.set("dy", dy);
  m.set("control", mods.testFlag(Qt::ControlModifier));
  m.set("shift", mods.testFlag(Qt::ShiftModifier));
  m.set("alt", mods.testFlag(Qt::AltModifier));
  postToActivePage(m);
}

void WebxrBrowser::_forwardPointerButton(int button, bool pressed) {
  if (!canForwardInput()) return;
  json::Value m = typed("pointerbutton");
  m.set("button", button);
  m.set("pressed", pressed);
  postToActivePage(m);
}

void WebxrBrowser::_forwardPointerWheel(double deltaY) {
  if (!canForwardInput() || deltaY == 0.0) return;
  json::Value m = typed("pointerwheel");
  m.set("deltaY", deltaY);
  postToActivePage(m);
}

void WebxrBrowser::_forwardKey(const QString& code, bool pressed) {
  if (!canForwardInput()) return;
  json::Value m = typed("key");
  m.set("code", code.toStdString());
  m.set("pressed", pressed);
  postToActivePage(m);
}

bool WebxrBrowser::_isTextInputFocused() const {
  const QWidget* w = QApplication::focusWidget();
  if (!w) return false;
  if (const auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
  if (const auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
  if (const auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
  if (const auto* e = qobject_cast<const QAbstractSpinBox*>(w)) return !e->isReadOnly();
  if (const auto* e = qobject_cast<const QComboBox*>(w)) return e->isEditable();
  return false;
}

bool WebxrBrowser::_onKeyboardEvent(const QKeyEvent& event) {
  if (disposed_) return false;
  const bool down = event.type() == QEvent::KeyPress;
  if (down && event.key() == Qt::Key_Escape &&
      (pointerLockSubscription_ || playModeActive_ || playModePending_ || sessionActive_ ||
       immersivePresentationActive_ || pageFullscreen_)) {
    _exitImmersiveFromEscape();
    return true;
  }
  if (!(playModeActive_ && sessionActive_ && bridgeReady_)) return false;
  if (_isTextInputFocused()) return false;
  const auto code = WebxrDomKey::fromLogicalKey(event);
  if (!code || !bindings_.allKeyCodes().contains(*code)) return false;
  if (event.isAutoRepeat()) return false;
  _forwardKey(*code, down);
  return true;
}

void WebxrBrowser::_exitImmersiveFromEscape() {
  if (playModeActive_ || playModePending_ || pointerLockSubscription_) _setPlayModeLocked(false);
  auto finish = [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || disposed_) return;
    presentationHost_->exitPresentation();
    pageFullscreen_ = false;
    redraw();
  };
  if (WebxrWebPage* c = _webController()) {
    c->runJavaScript(QString::fromLatin1(kExitImmersiveScript), QWebEngineScript::MainWorld,
                     [finish](const QVariant&) { finish(); });
    return;
  }
  finish();
}

void WebxrBrowser::_maybeStartPlayModeForImmersivePresentation() {
  if (!(immersivePresentationActive_ && bridgeReady_ && sessionActive_) || autoPlayModeStarting_ ||
      playModeActive_ || playModePending_)
    return;
  // The pointer is locked only after a user gesture in the page.
  if (!hasRecentUserGesture(_activeTab())) return;
  autoPlayModeStarting_ = true;
  _setPlayModeLocked(true);
  autoPlayModeStarting_ = false;
}

void WebxrBrowser::_stopPlayModeForImmersivePresentation() {
  if (playModeActive_ || playModePending_ || pointerLockSubscription_) _setPlayModeLocked(false);
}

void WebxrBrowser::_applyWebViewPointerSettings(bool playMode) {
  if (WebxrWebPage* c = _webController()) c->setContextMenuEnabled(!playMode);
}

void WebxrBrowser::_handlePlayModePointerDown(Qt::MouseButtons held) {
  overlayButtons_ = held;
  // With the host's mouse channel the buttons arrive from there; the layer
  // then only keeps them from the page.
  if (config_.controllerCallbacks.enabled) return;
  if (held.testFlag(Qt::LeftButton)) _forwardPointerButton(0, true);
  if (held.testFlag(Qt::RightButton)) _forwardPointerButton(2, true);
}

void WebxrBrowser::_handlePlayModePointerUp(Qt::MouseButtons held) {
  overlayButtons_ = held;
  if (config_.controllerCallbacks.enabled) return;
  if (!held.testFlag(Qt::LeftButton)) _forwardPointerButton(0, false);
  if (!held.testFlag(Qt::RightButton)) _forwardPointerButton(2, false);
}

void WebxrBrowser::_handlePlayModePointerSignal(double scrollDeltaY) {
  if (config_.controllerCallbacks.enabled) return;
  _forwardPointerWheel(scrollDeltaY);
}

void WebxrBrowser::_toggleDeviceOrientation() {
  if (deviceOrientationActive_) {
    deviceOrientationActive_ = false;
    redraw();
    json::Value m = typed("orientation");
    m.set("active", false);
    postToActivePage(m);
    _stopBridgeForwardingIfIdle();
    _scheduleGlassesIdleShutdown();
    return;
  }
  _requestGlassesTracking([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired() || disposed_ || !glassesTrackingRequested_) return;
    deviceOrientationActive_ = true;
    redraw();
    _cancelGlassesIdleShutdown();
    json::Value m = typed("orientation");
    m.set("active", true);
    postToActivePage(m);
    _ensureBridgeForwarding();
  });
}

}  // namespace kx::webxr
