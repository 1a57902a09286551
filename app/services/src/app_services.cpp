#include "app_services/app_services.hpp"

#include <QDir>

#include "app_common/logger.hpp"

namespace kx::app {

namespace {
QString settingsPath(PlatformPaths& paths) {
  return StorageService::defaultFilePath(paths.configFolder().value_or(QDir::homePath() + "/.config"));
}
}  // namespace

AppServices::AppServices(AppPlatform p)
    : platform(p),
      updater(p.http, p.clock, app.version()),
      updates(updater, p.navigation, p.clock),
      files(p.paths, p.runner, p.ui),
      storage(settingsPath(p.paths), p.codec),
      analytics(storage, p.http, p.clock, app),
      hotkeys(storage),
      ziVivaz(ZiVivazService::Deps{storage, files, analytics, p.ui, p.clock, p.runner, p.killer, p.camera}),
      bridge(storage, ziVivaz, p.ui, p.navigation, p.screens),
      virtualDisplays(ziVivaz, bridge, p.ui, p.navigation, p.clock) {
  ziVivaz.attach(bridge, virtualDisplays);
  bridge.attach(virtualDisplays);
}

AppServices::~AppServices() = default;

Task<Status> AppServices::initialize() {
  files.init();
  KX_CO_CHECK(storage.init());
  updates.init(storage.updateServiceUrl());
  analytics.init();
  hotkeys.load();
  KX_CO_CHECK(co_await ziVivaz.init());
  KX_CO_CHECK(co_await bridge.init());
  virtualDisplays.init();
  (void)ziVivaz.stopZiVivazProcessIfRunning(true);
  co_return Status{};
}

Task<void> AppServices::cleanUpOnClose() {
  (void)ziVivaz.stopZiVivazProcessIfRunning();
  if (!Capabilities::canAutoDeleteVirtualDisplays) co_return;
  auto indicator = platform.ui.showProgressIndicator();
  auto ids = co_await virtualDisplays.getVirtualDisplayIds();
  if (!ids) logError("Error cleaning up virtual displays: " + ids.error().text());
  else if (!ids->empty()) co_await virtualDisplays.removeAll();
  if (indicator) (*indicator)->close();
}

}  // namespace kx::app
