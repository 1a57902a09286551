#pragma once
// `WebxrBrowserConfig`: everything the screen that hosts the WebXR browser
// hands to it, and `WebxrTab`, one browser tab.

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "webxr_browser/webxr_controller_callbacks.hpp"
#include "webxr_browser/webxr_glasses_callbacks.hpp"

class QWebEngineProfile;

namespace kx::webxr {

class WebxrBrowserStorage;
class WebxrClock;
class WebxrImmersivePresentationHost;
class WebxrPointerLock;
class WebxrReplyChannel;
class WebxrUi;
class WebxrUrlLauncher;
class WebxrWebPage;

/// The browser's start page and search address: the search engine's root
/// page, and its "/search" path with the query key "q".
inline constexpr const char* kDefaultHomePageUrl = "https://www.google.com/";
inline constexpr const char* kDefaultSearchUrlPrefix = "https://www.google.com/search?q=";

/// One entry of the settings drawer given by the host; a divider when
/// `divider` is set.
struct WebxrDrawerItem {
  bool divider = false;
  QString title;
  QString subtitle;
  QIcon icon;
  /// Runs after the drawer closed.
  std::function<void()> onTap;
};

struct WebxrBrowserConfig {
  WebxrGlassesCallbacks glassesCallbacks;
  WebxrControllerCallbacks controllerCallbacks;
  WebxrBrowserStorage* storage = nullptr;
  /// The shared web-view environment; none uses Qt's default profile.
  QWebEngineProfile* webViewEnvironment = nullptr;
  QList<WebxrDrawerItem> drawerItems;
  QPixmap logo;
  QString title;
  /// Carried for the host; the browser does not call it.
  std::function<void()> requestCameraPermission;

  // Facilities outside the browser (all required except where said).
  WebxrUi* ui = nullptr;
  WebxrClock* clock = nullptr;  // none: the shared Qt clock
  WebxrPointerLock* pointerLock = nullptr;
  /// None: the Qt window manager over the browser's own window.
  WebxrImmersivePresentationHost* presentationHost = nullptr;
  WebxrUrlLauncher* urlLauncher = nullptr;
  /// The close-browser action of the tab strip ("Close WebXR").
  std::function<void()> onClose;

  QString homePageUrl = QString::fromLatin1(kDefaultHomePageUrl);
  QString searchUrlPrefix = QString::fromLatin1(kDefaultSearchUrlPrefix);
};

struct WebxrTab {
  QString id;
  QString url;
  QString title;
  double progress = 0.0;
  QPointer<WebxrWebPage> controller;
  QPointer<WebxrWebPage> bridgeController;
  bool bridgeListenerAdded = false;
  std::shared_ptr<WebxrReplyChannel> replyChannel;
  bool bridgeReady = false;
  bool sessionActive = false;
  bool playModeActive = false;
  bool playModePending = false;
  /// Monotonic time of the last user gesture (button press, key press,
  /// touch) inside this tab's page; WebXR sessions and the pointer lock need
  /// a recent one.
  std::optional<std::chrono::milliseconds> lastUserGesture;

  /// The text shown for the tab: its title unless empty or "New tab"; else
  /// the URL's host; else "New tab" for an empty URL; else the URL, cut to
  /// 28 characters and "…".
  QString displayTitle() const;
};

}  // namespace kx::webxr
