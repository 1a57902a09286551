#include "app_services/app_services.hpp"

#include <QDir>

namespace kx::app {

namespace {
QString settingsPath(PlatformPaths& paths) {
  return StorageService::defaultFilePath(paths.configFolder().value_or(QDir::homePath() + "/.config"));
}
}  // namespace

AppServices::AppServices(AppPlatform p)
    : platform(p),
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
  analytics.init();
  hotkeys.load();
  KX_CO_CHECK(co_await ziVivaz.init());
  KX_CO_CHECK(co_await bridge.init());
  virtualDisplays.init();
  (void)ziVivaz.stopZiVivazProcessIfRunning(true);
  co_return Status{};
}

}  // namespace kx::app
