// The browser shell: tabs, toolbar, web views and their events, address
// entry, incognito, history recording and the view controls.
#include "webxr_browser/webxr_browser.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QAbstractButton>
#include <QPushButton>
#include <QMessageBox>
#include <QProgressBar>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineFullScreenRequest>

#include "base/log.hpp"
#include "webxr_browser/ui/webxr_bindings_editor.hpp"
#include "webxr_browser/ui/webxr_browser_widgets.hpp"
#include "webxr_browser/ui/webxr_history_sheet.hpp"
#include "webxr_browser/webxr_browser_storage.hpp"
#include "webxr_browser/webxr_platform.hpp"
#include "webxr_browser/webxr_web_view.hpp"

namespace kx::webxr {
namespace {

constexpr const char* kLog = "kelmoxr::webxr_browser";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";

bool isDescendantOf(const QObject* o, const QObject* ancestor) {
  for (; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

}  // namespace

QString WebxrTab::displayTitle() const {
  if (!title.isEmpty() && title != QLatin1String("New tab")) return title;
  const QUrl u(url, QUrl::StrictMode);
  if (u.isValid() && !u.host().isEmpty()) return u.host();
  if (url.isEmpty()) return QStringLiteral("New tab");
  if (url.size() <= 28) return url;
  return url.left(28) + QChar(0x2026);
}

WebxrBrowser::WebxrBrowser(WebxrBrowserConfig config, QWidget* parent)
    : QWidget(parent), config_(std::move(config)),
      clock_(config_.clock ? *config_.clock : static_cast<WebxrClock&>(QtWebxrClock::instance())) {
  Q_ASSERT_X(config_.storage && config_.ui && config_.pointerLock && config_.urlLauncher, "WebxrBrowser",
             "the browser needs its storage, message bars, pointer lock and URL launcher");
  if (config_.presentationHost) {
    presentationHost_ = config_.presentationHost;
  } else {
    ownPresentationHost_ = std::make_unique<WebxrImmersivePresentationQt>([this] { return window(); });
    presentationHost_ = ownPresentationHost_.get();
  }

  // Start: the first tab, the stored records, the key handler, the scripts
  // and the glasses link's change counter.
  WebxrTab first;
  first.id = activeTabId_;
  first.url = config_.homePageUrl;
  first.title = QStringLiteral("Home");
  tabs_.push_back(first);
  bindings_ = config_.storage->getPlayModeBindings();
  sessionSettings_ = config_.storage->getSessionSettings();
  history_ = config_.storage->getHistory();
  incognitoModeEnabled_ = config_.storage->incognitoModeEnabled();

  // Widgets: a loading spinner until the page scripts are there, then the
  // tab strip, the toolbar and the stack of web views.
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("kx--webxr--WebxrBrowser { background: #f4f0fb; }"));
  loading_ = new QProgressBar(this);
  static_cast<QProgressBar*>(loading_)->setRange(0, 0);
  loading_->setMaximumWidth(160);
  root->addWidget(loading_, 0, Qt::AlignCenter);
  body_ = new QWidget(this);
  root->addWidget(body_, 1);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  tabBar_ = new WebxrChromeTabBar(body_);
  toolbar_ = new WebxrBrowserToolbar(body_);
  progress_ = new QProgressBar(body_);
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  stack_ = new QStackedWidget(body_);
  column->addWidget(tabBar_);
  column->addWidget(toolbar_);
  column->addWidget(progress_);
  column->addWidget(stack_, 1);
  body_->hide();

  overlay_ = new WebxrPlayModeOverlay(body_);
  overlay_->onDown = [this](Qt::MouseButtons b) { _handlePlayModePointerDown(b); };
  overlay_->onUp = [this](Qt::MouseButtons b) { _handlePlayModePointerUp(b); };
  overlay_->onScroll = [this](double d) { _handlePlayModePointerSignal(d); };
  overlay_->hide();
  banner_ = new WebxrConnectingBanner(this);
  banner_->hide();
  scrim_ = new QWidget(this);
  scrim_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 60);"));
  scrim_->hide();
  scrim_->installEventFilter(this);
  drawer_ = new WebxrBrowserDrawer(config_.logo, config_.title, config_.drawerItems, this);
  drawer_->hide();

  connect(tabBar_, &WebxrChromeTabBar::selectRequested, this, &WebxrBrowser::_selectTab);
  connect(tabBar_, &WebxrChromeTabBar::closeRequested, this, &WebxrBrowser::_closeTab);
  connect(tabBar_, &WebxrChromeTabBar::newTabRequested, this, [this] { _addTab(); });
  connect(tabBar_, &WebxrChromeTabBar::closeBrowserRequested, this, [this] {
    if (config_.onClose) config_.onClose();
  });
  connect(toolbar_->back(), &QToolButton::clicked, this, &WebxrBrowser::goBack);
  connect(toolbar_->forward(), &QToolButton::clicked, this, &WebxrBrowser::goForward);
  connect(toolbar_->reload(), &QToolButton::clicked, this, &WebxrBrowser::reload);
  connect(toolbar_, &WebxrBrowserToolbar::addressSubmitted, this, &WebxrBrowser::submitAddress);
  connect(toolbar_->gyro(), &QToolButton::clicked, this, &WebxrBrowser::_toggleDeviceOrientation);
  connect(toolbar_->playMode(), &QToolButton::clicked, this, &WebxrBrowser::_togglePlayModeLock);
  connect(toolbar_->settings(), &QToolButton::clicked, this, &WebxrBrowser::openDrawer);

  connect(drawer_, &WebxrBrowserDrawer::incognitoChanged, this, &WebxrBrowser::setIncognitoMode);
  connect(drawer_, &WebxrBrowserDrawer::historyTapped, this, [this] {
    closeDrawer();
    _openHistory();
  });
  connect(drawer_, &WebxrBrowserDrawer::bindingsTapped, this, [this] {
    closeDrawer();
    _openBindingsEditor();
  });
  connect(drawer_, &WebxrBrowserDrawer::itemTapped, this, [this](int index) {
    closeDrawer();
    if (index >= 0 && index < config_.drawerItems.size() && config_.drawerItems[index].onTap)
      config_.drawerItems[index].onTap();
  });
  connect(drawer_, &WebxrBrowserDrawer::stereoChanged, this, &WebxrBrowser::_onStereoChanged);
  connect(drawer_, &WebxrBrowserDrawer::passthroughChanged, this, &WebxrBrowser::_onPassthroughChanged);
  connect(drawer_, &WebxrBrowserDrawer::passthroughFovChanged, this, &WebxrBrowser::_onPassthroughFovChanged);
  connect(drawer_, &WebxrBrowserDrawer::fovChanged, this, &WebxrBrowser::_onFovChanged);

  setAddressText(config_.homePageUrl);
  qApp->installEventFilter(this);
  _loadWebXRUserScript();
  if (config_.glassesCallbacks.connectionChanged)
    connectionListener_ = connect(config_.glassesCallbacks.connectionChanged, &WebxrChangeCounter::changed, this,
                                  [this] { onConnectionChanged(); });
  redraw();
}

WebxrBrowser::~WebxrBrowser() {
  // dispose
  disposed_ = true;
  *alive_ = false;
  disconnect(connectionListener_);
  clock_.cancel(std::exchange(glassesIdleShutdownTimer_, 0));
  clock_.cancel(std::exchange(glassesConnectionTimer_, 0));
  qApp->removeEventFilter(this);
  sessionActive_ = playModeActive_ = playModePending_ = deviceOrientationActive_ = false;
  const bool wasTracking = std::exchange(glassesTrackingRequested_, false);
  bridgeReady_ = false;
  replyChannel_.reset();
  _stopBridgeForwardingIfIdle();
  _stopPointerLockSession();
  if (wasTracking && config_.glassesCallbacks.stopGlassesServer) config_.glassesCallbacks.stopGlassesServer([] {});
  // Pages go before the profiles they use, without telling us.
  for (auto& [id, view] : views_)
    if (view) {
      if (view->page()) view->page()->disconnect(this);
      delete view.data();
    }
  views_.clear();
}

// --- state ----------------------------------------------------------------------------

const WebxrTab& WebxrBrowser::_activeTab() const {
  for (const auto& t : tabs_)
    if (t.id == activeTabId_) return t;
  return tabs_.front();
}

WebxrTab& WebxrBrowser::_activeTab() {
  for (auto& t : tabs_)
    if (t.id == activeTabId_) return t;
  return tabs_.front();
}

WebxrTab* WebxrBrowser::tabById(const QString& id) {
  for (auto& t : tabs_)
    if (t.id == id) return &t;
  return nullptr;
}

WebxrWebPage* WebxrBrowser::_webController() { return _activeTab().controller; }

WebxrWebView* WebxrBrowser::webViewOf(const QString& tabId) const {
  auto it = views_.find(tabId);
  return it == views_.end() ? nullptr : it->second.data();
}

QString WebxrBrowser::addressText() const { return toolbar_->address()->text(); }

QWidget* WebxrBrowser::playModeOverlay() const { return overlay_; }

bool WebxrBrowser::showsConnectingBanner() const {
  return config_.glassesCallbacks.showConnectingBanner && config_.glassesCallbacks.showConnectingBanner();
}

bool WebxrBrowser::showsActiveDot() const {
  return config_.glassesCallbacks.showActiveDot && config_.glassesCallbacks.showActiveDot();
}

QWebEngineProfile* WebxrBrowser::profileInUse() const {
  auto* controller = const_cast<WebxrBrowser*>(this)->_webController();
  return controller ? controller->profile() : nullptr;
}

QWebEngineProfile* WebxrBrowser::profileFor(bool incognito) {
  QWebEngineProfile* profile = nullptr;
  if (incognito) {
    if (!incognitoProfile_) incognitoProfile_ = new QWebEngineProfile(this);  // off the record
    profile = incognitoProfile_;
  } else {
    profile = config_.webViewEnvironment ? config_.webViewEnvironment : QWebEngineProfile::defaultProfile();
  }
  profile->setHttpUserAgent(QString::fromLatin1(kUserAgent));
  return profile;
}

// --- redraw -----------------------------------------------------------------------------

void WebxrBrowser::redraw() {
  if (disposed_) return;
  const bool ready = userScripts_.has_value();
  loading_->setVisible(!ready);
  body_->setVisible(ready);
  if (ready) ensureWebViews();
  if (auto* view = webViewOf(activeTabId_)) stack_->setCurrentWidget(view);
  tabBar_->setVisible(!pageFullscreen_);
  toolbar_->setVisible(!pageFullscreen_);
  tabBar_->setTabs(tabs_, activeTabId_);
  const WebxrTab& active = _activeTab();
  toolbar_->setState(WebxrToolbarState{.hasController = active.controller != nullptr,
                                       .incognito = incognitoModeEnabled_,
                                       .deviceOrientationActive = deviceOrientationActive_,
                                       .bridgeReady = bridgeReady_,
                                       .sessionActive = sessionActive_,
                                       .playModeActive = playModeActive_,
                                       .playModePending = playModePending_,
                                       .showActiveDot = showsActiveDot()});
  progress_->setVisible(ready && active.progress < 1.0);
  progress_->setValue(static_cast<int>(active.progress * 100));
  overlay_->setVisible(ready && playModeActive_);
  overlay_->setGeometry(stack_->geometry());
  if (overlay_->isVisible()) overlay_->raise();
  const bool banner = showsConnectingBanner();
  banner_->setVisible(banner);
  if (banner) {
    banner_->setText(config_.glassesCallbacks.connectingBannerText ? config_.glassesCallbacks.connectingBannerText()
                                                                   : QString());
    banner_->raise();
  }
  drawer_->setState(WebxrDrawerState{.incognito = incognitoModeEnabled_,
                                     .historyCount = static_cast<int>(history_.size()),
                                     .settings = sessionSettings_});
  resizeEvent(nullptr);
  emit redrawn();
}

void WebxrBrowser::resizeEvent(QResizeEvent* event) {
  if (event) QWidget::resizeEvent(event);
  const QRect r = rect();
  const int bannerWidth = std::min(300, std::max(0, r.width() - 24));
  banner_->setFixedWidth(bannerWidth);
  banner_->adjustSize();
  banner_->move(r.width() - 12 - bannerWidth, 90);
  const int drawerWidth = std::min(340, r.width());
  drawer_->setGeometry(r.width() - drawerWidth, 0, drawerWidth, r.height());
  scrim_->setGeometry(r);
  if (stack_) overlay_->setGeometry(stack_->geometry());
}

void WebxrBrowser::openDrawer() {
  scrim_->show();
  scrim_->raise();
  drawer_->show();
  drawer_->raise();
}

void WebxrBrowser::closeDrawer() {
  drawer_->hide();
  scrim_->hide();
}

void WebxrBrowser::setAddressText(const QString& text) {
  if (toolbar_->address()->text() != text) toolbar_->address()->setText(text);
}

// --- tabs ---------------------------------------------------------------------------------

void WebxrBrowser::_addTab(std::optional<QString> url) {
  WebxrTab tab;
  tab.id = QString::number(nextTabId_++);
  tab.url = url.value_or(config_.homePageUrl);
  tab.title = QStringLiteral("New tab");
  tabs_.push_back(tab);
  activeTabId_ = tab.id;
  _syncBridgeGlobalsFromTab(_activeTab());
  setAddressText(_activeTab().url);
  redraw();
}

void WebxrBrowser::_closeTab(const QString& id) {
  if (tabs_.size() > 1) {
    auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const WebxrTab& t) { return t.id == id; });
    if (it == tabs_.end()) return;
    const bool wasActive = id == activeTabId_;
    const WebxrTab closed = *it;
    const auto index = static_cast<std::size_t>(it - tabs_.begin());
    tabs_.erase(it);
    if (wasActive) activeTabId_ = tabs_[std::min(index, tabs_.size() - 1)].id;
    if (auto v = views_.find(id); v != views_.end()) {
      if (v->second) {
        stack_->removeWidget(v->second);
        v->second->deleteLater();
      }
      views_.erase(v);
    }
    redraw();
    if (wasActive) _applyActiveTabSideEffects(&closed);
    return;
  }
  WebxrTab& only = tabs_.front();
  if (only.id != id) return;
  only.url = config_.homePageUrl;
  only.title = QStringLiteral("Home");
  only.progress = 0;
  setAddressText(config_.homePageUrl);
  redraw();
  if (only.controller) only.controller->load(QUrl(config_.homePageUrl));
}

void WebxrBrowser::_selectTab(const QString& id) {
  if (id == activeTabId_ || !tabById(id)) return;
  const WebxrTab previous = _activeTab();
  activeTabId_ = id;
  redraw();
  _applyActiveTabSideEffects(&previous);
}

void WebxrBrowser::_applyActiveTabSideEffects(const WebxrTab* previous) {
  const WebxrTab active = _activeTab();
  playModeLockRequested_ = false;
  _syncBridgeGlobalsFromTab(active);
  setAddressText(active.url);
  const bool previousSession = previous && previous->sessionActive;
  if (active.sessionActive && !previousSession) {
    _requestGlassesTracking([this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.expired()) _ensureBridgeForwarding();
    });
  } else if (!active.sessionActive && previousSession) {
    _stopBridgeForwardingIfIdle();
    _cancelGlassesConnectionTimeout();
    _scheduleGlassesIdleShutdown();
  } else if (active.sessionActive) {
    _ensureBridgeForwarding();
  }
  if (!active.playModeActive && pointerLockSubscription_) _stopPointerLockSession();
  _applyWebViewPointerSettings(active.playModeActive || active.playModePending);
  redraw();
}

// --- web views ------------------------------------------------------------------------------

void WebxrBrowser::ensureWebViews() {
  for (const auto& tab : tabs_)
    if (!views_.count(tab.id)) createWebView(tab.id);
}

void WebxrBrowser::createWebView(const QString& tabId) {
  auto* view = new WebxrWebView(tabId, stack_);
  views_[tabId] = view;
  stack_->addWidget(view);
  attachPage(view, tabId);
}

void WebxrBrowser::attachPage(WebxrWebView* view, const QString& tabId) {
  // A page of ours that the new one replaces (incognito switch); a default
  // page of the view's own is deleted by the view itself.
  QPointer<WebxrWebPage> old = view->findChild<WebxrWebPage*>(QString(), Qt::FindDirectChildrenOnly);
  auto* page = new WebxrWebPage(profileFor(incognitoModeEnabled_), view);
  auto* s = page->settings();
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
  s->setAttribute(QWebEngineSettings::WebGLEnabled, true);
  s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, true);
  page->setNavigationHandler([this](const QUrl& url, bool) { return _onNavigationRequest(url); });
  connect(page, &QWebEnginePage::loadingChanged, this, [this, page](const QWebEngineLoadingInfo& info) {
    const QString id = tabIdOfPage(page);
    if (id.isEmpty()) return;
    const std::optional<QUrl> url = info.url().isEmpty() ? std::nullopt : std::optional<QUrl>(info.url());
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
      _onTabLoadStart(id, url);
    else
      _onTabLoadStop(id, info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ? url : std::nullopt);
  });
  connect(page, &QWebEnginePage::loadProgress, this, [this, page](int percent) {
    const QString id = tabIdOfPage(page);
    if (!id.isEmpty()) _onTabProgress(id, percent);
  });
  connect(page, &QWebEnginePage::urlChanged, this, [this, page](const QUrl& url) {
    const QString id = tabIdOfPage(page);
    if (!id.isEmpty() && !url.isEmpty()) _onTabUrlUpdated(id, url.toString());
  });
  connect(page, &QWebEnginePage::fullScreenRequested, this, [this, page](QWebEngineFullScreenRequest request) {
    if (tabIdOfPage(page) != activeTabId_) {
      request.reject();
      return;
    }
    request.accept();
    _onFullScreenRequested(request.toggleOn());
  });
  connect(page, &QWebEnginePage::featurePermissionRequested, this,
          [this, page](const QUrl& origin, QWebEnginePage::Feature feature) {
            // The user decides, as in the web view's own prompt.
            auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Permission request"),
                                        QStringLiteral("Allow %1 to use %2?")
                                            .arg(origin.host().isEmpty() ? origin.toString() : origin.host(),
                                                 [&] {
                                                   switch (feature) {
                                                     case QWebEnginePage::MediaAudioCapture: return QStringLiteral("your microphone");
                                                     case QWebEnginePage::MediaVideoCapture: return QStringLiteral("your camera");
                                                     case QWebEnginePage::MediaAudioVideoCapture: return QStringLiteral("your camera and microphone");
                                                     case QWebEnginePage::Geolocation: return QStringLiteral("your location");
                                                     case QWebEnginePage::Notifications: return QStringLiteral("notifications");
                                                     case QWebEnginePage::MouseLock: return QStringLiteral("the mouse pointer");
                                                     default: return QStringLiteral("this feature");
                                                   }
                                                 }()),
                                        QMessageBox::NoButton, this);
            QAbstractButton* allow = box->addButton(QStringLiteral("Allow"), QMessageBox::AcceptRole);
            box->addButton(QStringLiteral("Deny"), QMessageBox::RejectRole);
            box->setAttribute(Qt::WA_DeleteOnClose);
            QPointer<WebxrWebPage> guard(page);
            connect(box, &QMessageBox::finished, this, [guard, origin, feature, box, allow](int) {
              if (!guard) return;
              const bool allowed = box->clickedButton() == allow;
              guard->setFeaturePermission(origin, feature,
                                          allowed ? QWebEnginePage::PermissionGrantedByUser
                                                : QWebEnginePage::PermissionDeniedByUser);
            });
            box->open();
          });
  view->setPage(page);
  if (old && old != page) old->deleteLater();
  page->setContextMenuEnabled(true);
  // The view is created; the bridge and the first load follow once the
  // current frame is done.
  QTimer::singleShot(0, this, [this, tabId, guard = QPointer<WebxrWebPage>(page)] {
    if (guard && tabIdOfPage(guard) == tabId) _onWebViewCreated(tabId);
  });
}

void WebxrBrowser::_onWebViewCreated(const QString& tabId) {
  WebxrTab* tab = tabById(tabId);
  WebxrWebView* view = webViewOf(tabId);
  if (!tab || !view) return;
  tab->controller = view->controller();
  if (userScripts_) tab->controller->addUserScripts(*userScripts_);
  _setupKelmoBridge(tab->controller, tabId);
  _ensureTabLoaded(tabId);
  QTimer::singleShot(0, this, [this] { redraw(); });
}

void WebxrBrowser::_ensureTabLoaded(const QString& tabId) {
  WebxrTab* tab = tabById(tabId);
  if (!tab || !tab->controller) return;
  const QString current = tab->controller->url().toString();
  if (!current.isEmpty() && current != QLatin1String("about:blank") && current.startsWith(QLatin1String("http"))) {
    _requestBridgeHandshake(tab->controller);
    return;
  }
  tab->controller->load(QUrl(tab->url));
}

QString WebxrBrowser::tabIdOfPage(const QObject* page) const {
  for (const auto& [id, view] : views_)
    if (view && view->page() == page) return id;
  return {};
}

QString WebxrBrowser::tabIdOfWidget(const QObject* widget) const {
  for (const auto& [id, view] : views_)
    if (view && isDescendantOf(widget, view)) return id;
  return {};
}

void WebxrBrowser::_onTabLoadStart(const QString& tabId, std::optional<QUrl> url) {
  WebxrTab* tab = tabById(tabId);
  if (!tab) return;
  tab->bridgeReady = tab->sessionActive = tab->playModeActive = tab->playModePending = false;
  tab->replyChannel.reset();
  if (url) tab->url = url->toString();
  if (tabId != activeTabId_) return;
  bridgeReady_ = sessionActive_ = playModeActive_ = playModePending_ = false;
  playModeLockRequested_ = false;
  replyChannel_.reset();
  _stopBridgeForwardingIfIdle();
  _scheduleGlassesIdleShutdown();
  _applyWebViewPointerSettings(false);
  _stopPointerLockSession();
  setAddressText(tab->url);
  redraw();
}

void WebxrBrowser::_onTabLoadStop(const QString& tabId, std::optional<QUrl> url) {
  WebxrTab* tab = tabById(tabId);
  if (!tab) return;
  _requestBridgeHandshake(tab->controller);
  if (!url) return;
  _onTabUrlUpdated(tabId, url->toString());
  _recordHistory(tabId, url->toString());
}

void WebxrBrowser::_onTabProgress(const QString& tabId, int percent) {
  WebxrTab* tab = tabById(tabId);
  if (!tab) return;
  tab->progress = std::clamp(percent, 0, 100) / 100.0;
  if (tabId == activeTabId_) redraw();
}

void WebxrBrowser::_onTabUrlUpdated(const QString& tabId, const QString& url) {
  WebxrTab* tab = tabById(tabId);
  if (!tab) return;
  tab->url = url;
  if (tabId == activeTabId_) {
    setAddressText(url);
    redraw();
  }
}

void WebxrBrowser::_onFullScreenRequested(bool on) {
  if (on) {
    presentationHost_->enterPresentation();
    pageFullscreen_ = true;
  } else {
    presentationHost_->exitPresentation();
    pageFullscreen_ = false;
  }
  redraw();
}

bool WebxrBrowser::_onNavigationRequest(const QUrl& url) {
  static const QStringList kWebSchemes{"http", "https", "file", "chrome", "data", "javascript", "about", "blob",
                                       "qrc"};
  const QString scheme = url.scheme().toLower();
  if (scheme.isEmpty() || kWebSchemes.contains(scheme)) return true;
  if (config_.urlLauncher->canLaunch(url)) {
    config_.urlLauncher->launch(url);
    return false;
  }
  return true;
}

// --- toolbar ------------------------------------------------------------------------------

void WebxrBrowser::goBack() {
  if (auto* c = _webController()) c->triggerAction(QWebEnginePage::Back);
}

void WebxrBrowser::goForward() {
  if (auto* c = _webController()) c->triggerAction(QWebEnginePage::Forward);
}

void WebxrBrowser::reload() {
  if (auto* c = _webController()) c->triggerAction(QWebEnginePage::Reload);
}

void WebxrBrowser::submitAddress(const QString& text) {
  const QUrl parsed(text, QUrl::StrictMode);
  QString address;
  if (!parsed.isValid() || parsed.scheme().isEmpty())
    address = config_.searchUrlPrefix + QString::fromLatin1(QUrl::toPercentEncoding(text));
  else
    address = text;
  if (auto* c = _webController()) c->load(QUrl(address));
}

void WebxrBrowser::_navigateToUrl(const QString& url) {
  if (auto* c = _webController()) c->load(QUrl(url));
}

// --- incognito, history, settings -------------------------------------------------------------

void WebxrBrowser::setIncognitoMode(bool enabled) {
  incognitoModeEnabled_ = enabled;
  config_.storage->setIncognitoModeEnabled(enabled);
  redraw();
  // A page keeps the profile it was made with, so each open tab gets a new
  // page on the private (or the persistent) profile at its address.
  for (const auto& tab : tabs_) {
    if (!tab.controller) continue;
    WebxrWebView* view = webViewOf(tab.id);
    if (!view || view->controller()->profile() == profileFor(enabled)) continue;
    attachPage(view, tab.id);
  }
  config_.ui->presentBottomSheet(QStringLiteral("Incognito mode ") + (enabled ? "enabled" : "disabled"),
                                 std::chrono::seconds(1));
}

bool WebxrBrowser::_isHistoryEligibleUrl(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  if (!u.isValid()) return false;
  const QString scheme = u.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void WebxrBrowser::_recordHistory(const QString& tabId, const QString& url) {
  if (incognitoModeEnabled_ || !_isHistoryEligibleUrl(url)) return;
  WebxrTab* tab = tabById(tabId);
  if (!tab) return;
  history_ = config_.storage->addHistoryEntry(WebxrHistoryEntry{url, tab->displayTitle(), clock_.now()});
  redraw();
}

void WebxrBrowser::_openHistory() {
  auto* sheet = new WebxrHistorySheet(
      history_, incognitoModeEnabled_, clock_,
      WebxrHistorySheet::Actions{
          .open = [this](const QString& url) { _navigateToUrl(url); },
          .clear =
              [this] {
                history_ = config_.storage->clearHistory();
                redraw();
              },
          .remove =
              [this](const QString& url) {
                history_ = config_.storage->removeHistoryEntry(url);
                redraw();
                return history_;
              }},
      this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet, &QDialog::finished, this, [this] {
    if (disposed_) return;
    history_ = config_.storage->getHistory();
    redraw();
  });
  sheet->open();
}

void WebxrBrowser::_openBindingsEditor() {
  auto* page = new WebxrBindingsEditorPage(bindings_, [this](const WebxrPlayModeBindings& b) {
    config_.storage->setPlayModeBindings(b);
  }, this);
  page->setAttribute(Qt::WA_DeleteOnClose);
  connect(page, &WebxrBindingsEditorPage::saved, this, [this](const WebxrPlayModeBindings& b) {
    if (disposed_) return;
    bindings_ = b;
    redraw();
    _syncKeyBindingsToBridge();
  });
  page->open();
}

void WebxrBrowser::changeSessionSettings(const WebxrSessionSettings& next) {
  sessionSettings_ = next;
  redraw();
  config_.storage->setSessionSettings(next);
  _syncSessionSettingsToBridge();
}

void WebxrBrowser::_onFovChanged(double v) {
  WebxrSessionSettings::Changes c;
  c.fov = v;
  changeSessionSettings(sessionSettings_.copyWith(c));
}
void WebxrBrowser::_onStereoChanged(bool v) {
  WebxrSessionSettings::Changes c;
  c.stereoEnabled = v;
  changeSessionSettings(sessionSettings_.copyWith(c));
}
void WebxrBrowser::_onPassthroughChanged(bool v) {
  WebxrSessionSettings::Changes c;
  c.passthroughEnabled = v;
  changeSessionSettings(sessionSettings_.copyWith(c));
}
void WebxrBrowser::_onPassthroughFovChanged(double v) {
  WebxrSessionSettings::Changes c;
  c.passthroughFov = v;
  changeSessionSettings(sessionSettings_.copyWith(c));
}

// --- events -----------------------------------------------------------------------------------

bool WebxrBrowser::hasRecentUserGesture(const WebxrTab& tab) const {
  return tab.lastUserGesture && clock_.monotonic() - *tab.lastUserGesture <= kUserActivationWindow;
}

bool WebxrBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (disposed_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::KeyPress: {
      // A user gesture in a page (what lets it start a WebXR session).
      if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        const QString id = tabIdOfWidget(watched);
        if (!id.isEmpty())
          if (WebxrTab* tab = tabById(id)) tab->lastUserGesture = clock_.monotonic();
      }
      if (event->type() == QEvent::KeyPress && watched->isWidgetType() && _onKeyboardEvent(*static_cast<QKeyEvent*>(event)))
        return true;
      break;
    }
    case QEvent::KeyRelease:
      if (watched->isWidgetType() && _onKeyboardEvent(*static_cast<QKeyEvent*>(event))) return true;
      break;
    case QEvent::MouseButtonRelease:
      if (watched == scrim_) {
        closeDrawer();
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kx::webxr
