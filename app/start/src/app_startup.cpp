#include "app_start/app_startup.hpp"

#include "app_common/logger.hpp"

namespace kx::app {

Task<Status> AppStartup::initialize() {
  // 1: nothing works without the native services library.
  KX_CO_CHECK(co_await steps_.loadNativeLibrary());
  // 2, 3: the toolkit's binding and the pointer lock need no preparation
  // here; 4: the window manager is the host's, ready as soon as we run.
  // 5: hotkeys a crashed earlier run may have left with the desktop.
  services_.host.hotkeys.unregisterAll();
  // 6: the log first, then the common services.
  std::optional<QString> logFolder = co_await steps_.logPath();
  steps_.initLogger(logFolder);
  KX_CO_CHECK(services_.initCommonServices());
  // 7
  if (steps_.initWebView) steps_.initWebView();
  // 8 to 18
  KX_CO_CHECK(co_await services_.initialize());
  // 19
  co_await window_.waitUntilReadyToShow();
  window_.setTitle(kWindowTitle);
  window_.show();
  co_return Status{};
}

MainAppState::MainAppState(AppServices& services, StartWindow& window) : services_(services), window_(window) {
  auto alive = alive_;
  window_.setCloseListener([this, alive] {
    if (*alive) (void)onWindowClose();
  });
  window_.setPreventClose(true);
}

MainAppState::~MainAppState() {
  *alive_ = false;
  window_.setCloseListener(nullptr);
}

Task<void> MainAppState::onWindowClose() {
  if (!window_.isPreventClose()) co_return;
  auto alive = alive_;
  (void)services_.ziVivaz.stopZiVivazProcessIfRunning();
  co_await _cleanupVirtualDisplays();
  if (!*alive) co_return;
  window_.destroy();
}

Task<void> MainAppState::_cleanupVirtualDisplays() { co_await services_.cleanUpOnClose(); }

}  // namespace kx::app
