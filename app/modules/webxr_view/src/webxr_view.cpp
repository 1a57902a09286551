#include "webxr_view/webxr_view.hpp"

#include <QVBoxLayout>

#include "webxr_browser/webview_environment.hpp"
#include "webxr_browser/webxr_clock.hpp"

namespace kx::webxr_view {

// The browser's message bars go to the application's.
class WebXRView::Ui final : public webxr::WebxrUi {
 public:
  explicit Ui(WebxrViewServices& s) : s_(s) {}
  void presentError(const QString& message) override { s_.presentError(message); }
  void presentBottomSheet(const QString& text, std::chrono::milliseconds duration) override {
    s_.presentBottomSheet(text, duration);
  }

 private:
  WebxrViewServices& s_;
};

WebXRView::WebXRView(WebxrViewServices& services, bridge::ArDevice device, WebXRViewOptions options, QWidget* parent)
    : QWidget(parent), services_(services), options_(std::move(options)) {
  link_ = std::make_unique<WebxrGlassesLink>(services_, std::move(device), options_.udpPort);
  ui_ = std::make_unique<Ui>(services_);
  if (!options_.pointerLock) {
    ownPointerLock_ = std::make_unique<webxr::QtPointerLock>();
    options_.pointerLock = ownPointerLock_.get();
  }
  if (!options_.urlLauncher) {
    ownUrlLauncher_ = std::make_unique<webxr::DesktopUrlLauncher>();
    options_.urlLauncher = ownUrlLauncher_.get();
  }
  webxr::WebxrClock& clock = options_.clock ? *options_.clock : webxr::QtWebxrClock::instance();
  storage_ = std::make_unique<webxr::AppSettingsWebxrBrowserStorage>(services_.settingsStore(), clock);

  webxr::WebxrBrowserConfig config;
  config.glassesCallbacks = link_->callbacks();
  config.controllerCallbacks.enabled = true;
  config.controllerCallbacks.events = [this](auto onEvent, auto onError) {
    return _controllerEvents(std::move(onEvent), std::move(onError));
  };
  config.storage = storage_.get();
  // Made at start-up by the application; made here at the latest.
  config.webViewEnvironment = webxr::WebViewEnvironmentService::instance().ensureInitialized();
  webxr::WebxrDrawerItem divider;
  divider.divider = true;
  webxr::WebxrDrawerItem hotkeys;
  hotkeys.title = QStringLiteral("Manage hotkeys");
  hotkeys.subtitle = QStringLiteral("Keyboard keys & mouse buttons");
  hotkeys.onTap = [this] { services_.openManageHotkeys(); };
  config.drawerItems = {divider, hotkeys};
  config.logo = services_.appIcon();
  config.title = QStringLiteral("Kelmo WebXR");
  config.ui = ui_.get();
  config.clock = &clock;
  config.pointerLock = options_.pointerLock;
  config.urlLauncher = options_.urlLauncher;
  config.presentationHost = options_.presentationHost;
  config.onClose = [this] { emit closeRequested(); };
  if (options_.homePageUrl) config.homePageUrl = *options_.homePageUrl;

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  browser_ = new webxr::WebxrBrowser(std::move(config), this);
  layout->addWidget(browser_);
}

WebXRView::~WebXRView() {
  // The browser stops its tracking through the link; then the link goes.
  delete browser_;
  browser_ = nullptr;
  link_.reset();
}

webxr::WebxrSubscription WebXRView::_controllerEvents(
    std::function<void(const webxr::WebxrControllerInputEvent&)> onEvent,
    std::function<void(const QString&)> onError) {
  return webxr::PlayModeInput::events(services_.playModeInputChannel(), std::move(onEvent), std::move(onError));
}

}  // namespace kx::webxr_view
