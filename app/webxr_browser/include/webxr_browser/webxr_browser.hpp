#pragma once
// `WebxrBrowser`: the WebXR browser screen. Tabs with one embedded web view
// each, a toolbar, a settings drawer, the page bridge to the injected
// scripts, head-pose forwarding, play mode, history and the view controls.
// The screen that hosts it (the WebXR view) supplies the glasses link and
// the other outside facilities through `WebxrBrowserConfig`.
//
// The operations keep the names the rest of the application knows them by;
// the underscored ones are the browser's own steps, public so the host and
// the tests can drive and observe them.
//
// Thread: the UI thread only. Web-view operations answer later on the same
// thread; every step that waited checks that the browser still exists.

#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common_qor/json/value.hpp"
#include "webxr_browser/models/webxr_head_pose.hpp"
#include "webxr_browser/models/webxr_history_entry.hpp"
#include "webxr_browser/models/webxr_play_mode_bindings.hpp"
#include "webxr_browser/models/webxr_session_settings.hpp"
#include "webxr_browser/webxr_browser_config.hpp"
#include "webxr_browser/webxr_clock.hpp"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QWebEngineProfile;

namespace kx::webxr {

class WebxrBrowserDrawer;
class WebxrChromeTabBar;
class WebxrBrowserToolbar;
class WebxrConnectingBanner;
class WebxrPlayModeOverlay;
class WebxrWebView;
class WebxrImmersivePresentationQt;

/// How long a user gesture in a page lets it start a WebXR session or lock
/// the pointer (the browser engine's own transient activation lasts as long).
inline constexpr std::chrono::milliseconds kUserActivationWindow{5000};
/// Texts longer than this from a page are no bridge messages.
inline constexpr qsizetype kMaxBridgeMessageSize = 64 * 1024;

class WebxrBrowser final : public QWidget {
  Q_OBJECT
 public:
  explicit WebxrBrowser(WebxrBrowserConfig config, QWidget* parent = nullptr);
  ~WebxrBrowser() override;

  // --- state (read) ---------------------------------------------------------------
  const std::vector<WebxrTab>& tabs() const { return tabs_; }
  const QString& activeTabId() const { return activeTabId_; }
  const WebxrTab& _activeTab() const;
  WebxrTab& _activeTab();
  WebxrTab* tabById(const QString& id);
  /// The active tab's controller, or none.
  WebxrWebPage* _webController();
  WebxrWebView* webViewOf(const QString& tabId) const;
  QString addressText() const;
  bool userScriptsLoaded() const { return userScripts_.has_value(); }
  bool bridgeReady() const { return bridgeReady_; }
  bool sessionActive() const { return sessionActive_; }
  bool playModeActive() const { return playModeActive_; }
  bool playModePending() const { return playModePending_; }
  bool deviceOrientationActive() const { return deviceOrientationActive_; }
  bool immersivePresentationActive() const { return immersivePresentationActive_; }
  bool pageFullscreen() const { return pageFullscreen_; }
  bool glassesTrackingRequested() const { return glassesTrackingRequested_; }
  bool glassesConnectionTimerPending() const { return glassesConnectionTimer_ != 0; }
  bool glassesIdleShutdownPending() const { return glassesIdleShutdownTimer_ != 0; }
  bool bridgeForwarding() const { return bridgeFlushTimer_ != 0; }
  bool pointerLocked() const { return static_cast<bool>(pointerLockSubscription_); }
  bool playModeInputCaptured() const { return static_cast<bool>(playModeInputSubscription_); }
  bool incognitoModeEnabled() const { return incognitoModeEnabled_; }
  const QList<WebxrHistoryEntry>& history() const { return history_; }
  const WebxrSessionSettings& sessionSettings() const { return sessionSettings_; }
  const WebxrPlayModeBindings& bindings() const { return bindings_; }
  bool showsConnectingBanner() const;
  bool showsActiveDot() const;
  WebxrBrowserToolbar* toolbar() const { return toolbar_; }
  WebxrChromeTabBar* tabBar() const { return tabBar_; }
  WebxrBrowserDrawer* drawer() const { return drawer_; }
  QWidget* playModeOverlay() const;
  QWebEngineProfile* profileInUse() const;

  // --- shell ----------------------------------------------------------------------
  void _addTab(std::optional<QString> url = std::nullopt);
  void _closeTab(const QString& id);
  void _selectTab(const QString& id);
  void _navigateToUrl(const QString& url);
  /// The address field's Enter.
  void submitAddress(const QString& text);
  void goBack();
  void goForward();
  void reload();
  void setIncognitoMode(bool enabled);
  void openDrawer();
  void closeDrawer();
  void _openHistory();
  void _openBindingsEditor();
  void _onFovChanged(double v);
  void _onStereoChanged(bool v);
  void _onPassthroughChanged(bool v);
  void _onPassthroughFovChanged(double v);

  // --- page bridge ------------------------------------------------------------------
  void _handleBridgeMessage(const QString& tabId, const json::Value& message,
                            std::shared_ptr<WebxrReplyChannel> replyChannel);
  void _syncKeyBindingsToBridge();
  void _syncSessionSettingsToBridge();
  void _queryPlayModeState();
  void _queuePoseForBridge(const WebxrHeadPose& pose);
  void _ensureBridgeForwarding();
  void _stopBridgeForwardingIfIdle();
  void _flushBridge();
  void _requestBridgeHandshake(WebxrWebPage* controller);

  // --- glasses link -------------------------------------------------------------------
  void _requestGlassesTracking(std::function<void()> done = {});
  void _stopGlassesTracking();
  void _onHeadPose(const WebxrHeadPose& pose);
  void _cancelGlassesConnectionTimeout();
  void _scheduleGlassesIdleShutdown();
  void _cancelGlassesIdleShutdown();
  void _reportGlassesConnectionError(const QString& message, bool stopServer = true);

  // --- play mode ----------------------------------------------------------------------
  void _togglePlayModeLock();
  void _setPlayModeLocked(bool locked);
  void _toggleDeviceOrientation();
  void _onControllerInputEvent(const WebxrControllerInputEvent& event);
  void _forwardPointerDelta(double dx, double dy);
  void _forwardPointerButton(int button, bool pressed);
  void _forwardPointerWheel(double deltaY);
  void _forwardKey(const QString& code, bool pressed);
  /// The global key handler; true when the key was handled (it then goes
  /// nowhere else).
  bool _onKeyboardEvent(const QKeyEvent& event);
  void _exitImmersiveFromEscape();
  void _handlePlayModePointerDown(Qt::MouseButtons held);
  void _handlePlayModePointerUp(Qt::MouseButtons held);
  void _handlePlayModePointerSignal(double scrollDeltaY);

 signals:
  /// After every redraw (the screen shows the current state).
  void redrawn();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // shell
  void _loadWebXRUserScript();
  void redraw();
  void setAddressText(const QString& text);
  void _applyActiveTabSideEffects(const WebxrTab* previous);
  void ensureWebViews();
  void createWebView(const QString& tabId);
  void attachPage(WebxrWebView* view, const QString& tabId);
  void _onWebViewCreated(const QString& tabId);
  void _ensureTabLoaded(const QString& tabId);
  void _onTabLoadStart(const QString& tabId, std::optional<QUrl> url);
  void _onTabLoadStop(const QString& tabId, std::optional<QUrl> url);
  void _onTabProgress(const QString& tabId, int percent);
  void _onTabUrlUpdated(const QString& tabId, const QString& url);
  void _onFullScreenRequested(bool on);
  bool _onNavigationRequest(const QUrl& url);
  void _recordHistory(const QString& tabId, const QString& url);
  static bool _isHistoryEligibleUrl(const QString& url);
  void changeSessionSettings(const WebxrSessionSettings& next);
  QString tabIdOfPage(const QObject* page) const;
  QString tabIdOfWidget(const QObject* widget) const;
  bool hasRecentUserGesture(const WebxrTab& tab) const;
  QWebEngineProfile* profileFor(bool incognito);

  // bridge
  void _setupKelmoBridge(WebxrWebPage* controller, const QString& tabId);
  void onPageMessage(const QString& tabId, const QString& data, std::shared_ptr<WebxrReplyChannel> reply);
  void _syncBridgeGlobalsFromTab(const WebxrTab& tab);
  /// Posts one app-to-page message through the active tab's channel; false
  /// when it was dropped.
  bool postToActivePage(const json::Value& message);
  void scheduleFlushTick();

  // glasses
  void _startGlassesConnectionTimeout();
  void onConnectionChanged();

  // play mode
  void _startPointerLockSession();
  void _stopPointerLockSession();
  void _startPlayModeInputCapture();
  void _stopPlayModeInputCapture();
  void _retryPlayModeLockIfNeeded();
  void _maybeStartPlayModeForImmersivePresentation();
  void _stopPlayModeForImmersivePresentation();
  void _applyWebViewPointerSettings(bool playMode);
  bool _isTextInputFocused() const;
  bool canForwardInput() const;

  WebxrBrowserConfig config_;
  WebxrClock& clock_;
  std::unique_ptr<WebxrImmersivePresentationQt> ownPresentationHost_;
  WebxrImmersivePresentationHost* presentationHost_ = nullptr;

  // tabs
  std::vector<WebxrTab> tabs_;
  QString activeTabId_ = QStringLiteral("0");
  int nextTabId_ = 1;
  std::map<QString, QPointer<WebxrWebView>> views_;
  std::optional<QList<QWebEngineScript>> userScripts_;
  QPointer<QWebEngineProfile> incognitoProfile_;
  bool incognitoModeEnabled_ = false;
  bool pageFullscreen_ = false;
  bool disposed_ = false;

  QList<WebxrHistoryEntry> history_;
  WebxrSessionSettings sessionSettings_;
  WebxrPlayModeBindings bindings_;

  // bridge copies of the active tab
  std::shared_ptr<WebxrReplyChannel> replyChannel_;
  bool bridgeReady_ = false;
  bool sessionActive_ = false;
  bool playModeActive_ = false;
  bool playModePending_ = false;
  bool immersivePresentationActive_ = false;
  bool deviceOrientationActive_ = false;
  std::optional<WebxrHeadPose> latestPose_;
  WebxrClock::TimerId bridgeFlushTimer_ = 0;

  // glasses link
  bool glassesTrackingRequested_ = false;
  bool glassesErrorReported_ = false;
  WebxrClock::TimerId glassesIdleShutdownTimer_ = 0;
  WebxrClock::TimerId glassesConnectionTimer_ = 0;
  QMetaObject::Connection connectionListener_;

  // play mode
  WebxrSubscription pointerLockSubscription_;
  WebxrSubscription playModeInputSubscription_;
  bool autoPlayModeStarting_ = false;
  /// The app asked the page for the lock and has not let go since; a
  /// report of the lock in force then brings back a pointer-lock session
  /// that an earlier, stale report ended.
  bool playModeLockRequested_ = false;
  Qt::MouseButtons overlayButtons_;

  // widgets
  QWidget* loading_ = nullptr;
  QWidget* body_ = nullptr;
  WebxrChromeTabBar* tabBar_ = nullptr;
  WebxrBrowserToolbar* toolbar_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  WebxrPlayModeOverlay* overlay_ = nullptr;
  WebxrConnectingBanner* banner_ = nullptr;
  WebxrBrowserDrawer* drawer_ = nullptr;
  QWidget* scrim_ = nullptr;

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::webxr
