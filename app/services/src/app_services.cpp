#include "app_services/app_services.hpp"

#include <QDir>

#include "app_common/logger.hpp"

namespace kx::app {

namespace {
QString settingsPath(PlatformPaths& paths) {
  return StorageService::defaultFilePath(paths.configFolder().value_or(QDir::homePath() + "/.config"));
}
}  // namespace

AppServices::AppServices(AppPlatform p, DesktopHost h)
    : platform(p),
      host(h),
      updater(p.http, p.clock, app.version()),
      updates(updater, p.navigation, p.clock, &p.ui),
      files(p.paths, p.runner, p.ui),
      storage(settingsPath(p.paths), p.codec),
      deepLinks(h.deepLinks, p.navigation, p.ui, p.clock),
      analytics(storage, p.http, p.clock, app),
      tray(h.tray, h.screens, h.window),
      hotkeys(storage, h.hotkeys),
      ziVivaz(ZiVivazService::Deps{storage, files, analytics, p.ui, p.clock, p.runner, p.killer, p.camera}),
      bridge(storage, ziVivaz, p.ui, p.navigation, p.screens),
      virtualDisplays(ziVivaz, bridge, p.ui, p.navigation, p.clock) {
  ziVivaz.attach(bridge, virtualDisplays);
  ziVivaz.attachWindow(h.screens, h.window);
  bridge.attach(virtualDisplays);
  hotkeys.attach(ziVivaz);
  deepLinks.attach(ziVivaz, bridge);
}

AppServices::~AppServices() = default;

Status AppServices::initCommonServices() {
  if (commonInitialised_) return {};
  auto preferences = storage.preferences();
  if (!preferences) return tl::unexpected(preferences.error());
  feedback = std::make_unique<UserFeedbackService>(**preferences, platform.clock);
  locator.registerSingleton(*feedback, "UserFeedbackService");
  feedback->init();
  locator.registerSingleton(updates, "InAppUpdateService");
  updates.init(storage.updateServiceUrl());
  locator.registerSingleton(app, "AppService");
  commonInitialised_ = true;
  return {};
}

Task<Status> AppServices::initialize() {
  KX_CO_CHECK(initCommonServices());
  locator.registerSingleton(files, "FileService");
  files.init();
  locator.registerSingleton(deepLinks, "DeepLinkService");
  deepLinks.init();
  locator.registerSingleton(storage, "StorageService");
  KX_CO_CHECK(storage.init());
  locator.registerSingleton(analytics, "AnalyticsService");
  analytics.init();
  locator.registerSingleton(tray, "TrayService");
  tray.init();
  if (vrto3dJsonManager) KX_CO_CHECK(vrto3dJsonManager(locator));
  locator.registerSingleton(hotkeys, "HotkeyService");
  hotkeys.init();
  locator.registerSingleton(ziVivaz, "ZiVivazService");
  KX_CO_CHECK(co_await ziVivaz.init());
  locator.registerSingleton(bridge, "BridgeService");
  KX_CO_CHECK(co_await bridge.init());
  locator.registerSingleton(virtualDisplays, "VirtualDisplayService");
  virtualDisplays.init();
  (void)ziVivaz.stopZiVivazProcessIfRunning(true);
  co_return Status{};
}

Task<void> AppServices::cleanUpOnClose() {
  auto indicator = platform.ui.showProgressIndicator();
  if (!indicator) logError("Error cleaning up virtual displays: " + indicator.error().text());
  auto ids = co_await virtualDisplays.getVirtualDisplayIds();
  if (!ids) logError("Error cleaning up virtual displays: " + ids.error().text());
  else if (!ids->empty()) co_await virtualDisplays.removeAll();
  if (indicator) (*indicator)->close();
}

}  // namespace kx::app
