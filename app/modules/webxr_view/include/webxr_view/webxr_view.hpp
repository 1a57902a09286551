#pragma once
// `WebXRView`: the control application's screen that hosts the WebXR browser
// for one pair of glasses, with the glasses link (`WebxrGlassesLink`) and
// the host program's play-mode mouse input.
//
// Thread: the UI thread only.

#include <QWidget>

#include <memory>

#include "bridge/records.hpp"
#include "webxr_browser/webxr_browser.hpp"
#include "webxr_browser/webxr_browser_storage.hpp"
#include "webxr_browser/webxr_platform.hpp"
#include "webxr_view/webxr_glasses_link.hpp"
#include "webxr_view/webxr_view_services.hpp"

namespace kx::webxr_view {

/// Facilities the view normally makes itself; tests replace them.
struct WebXRViewOptions {
  quint16 udpPort = kWebxrUdpPort;
  webxr::WebxrClock* clock = nullptr;
  webxr::WebxrPointerLock* pointerLock = nullptr;
  webxr::WebxrUrlLauncher* urlLauncher = nullptr;
  webxr::WebxrImmersivePresentationHost* presentationHost = nullptr;
  std::optional<QString> homePageUrl;
};

class WebXRView final : public QWidget {
  Q_OBJECT
 public:
  WebXRView(WebxrViewServices& services, bridge::ArDevice device, WebXRViewOptions options = {},
            QWidget* parent = nullptr);
  ~WebXRView() override;

  webxr::WebxrBrowser& browser() { return *browser_; }
  WebxrGlassesLink& link() { return *link_; }

  /// The host's play-mode mouse events as the browser takes them.
  webxr::WebxrSubscription _controllerEvents(std::function<void(const webxr::WebxrControllerInputEvent&)> onEvent,
                                             std::function<void(const QString&)> onError);

 signals:
  /// The tab strip's "Close WebXR".
  void closeRequested();

 private:
  class Ui;

  WebxrViewServices& services_;
  WebXRViewOptions options_;
  std::unique_ptr<WebxrGlassesLink> link_;
  std::unique_ptr<Ui> ui_;
  std::unique_ptr<webxr::QtPointerLock> ownPointerLock_;
  std::unique_ptr<webxr::DesktopUrlLauncher> ownUrlLauncher_;
  std::unique_ptr<webxr::AppSettingsWebxrBrowserStorage> storage_;
  webxr::WebxrBrowser* browser_ = nullptr;
};

}  // namespace kx::webxr_view
