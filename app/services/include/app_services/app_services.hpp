#pragma once
// The control application's services, created in their fixed order and
// wired to each other: the update checks of the common services, then
// FileService, StorageService, AnalyticsService, HotkeyService,
// ZiVivazService, BridgeService, VirtualDisplayService.
// (Deep links, the tray icon and the VRto3D configuration take their places
// between them when they exist.)
//
// Thread: the event loop's thread only.

#include <memory>

#include "app_common/app_service.hpp"
#include "app_common/clock.hpp"
#include "app_common/http.hpp"
#include "app_common/in_app_update.hpp"
#include "app_common/paths.hpp"
#include "app_common/process.hpp"
#include "app_common/ui.hpp"
#include "app_services/analytics_service.hpp"
#include "app_services/bridge_service.hpp"
#include "app_services/camera_permission.hpp"
#include "app_services/file_service.hpp"
#include "app_services/hotkey_service.hpp"
#include "app_services/screen_watcher.hpp"
#include "app_services/storage_service.hpp"
#include "app_services/virtual_display_service.hpp"
#include "app_services/zivivaz_service.hpp"

namespace kx::app {

/// The platform facilities the services run on.
struct AppPlatform {
  Clock& clock;
  ProcessRunner& runner;
  ProcessKiller& killer;
  HttpClient& http;
  PlatformPaths& paths;
  Ui& ui;
  Navigation& navigation;
  CameraPermission& camera;
  ScreenWatcher& screens;
  SettingsCodec& codec;
};

class AppServices {
 public:
  explicit AppServices(AppPlatform platform);
  ~AppServices();

  /// Initialises the services in order, then stops a renderer left over
  /// from an earlier run (not awaited). The native library must be loaded.
  /// The update feed is the one the settings name.
  Task<Status> initialize();

  /// Before the main window closes: stops the renderer and, under the
  /// progress indicator, removes the virtual displays when the driver has
  /// any.
  Task<void> cleanUpOnClose();

  AppPlatform platform;
  AppService app;
  FeedUpdater updater;
  InAppUpdateService updates;
  FileService files;
  StorageService storage;
  AnalyticsService analytics;
  HotkeyService hotkeys;
  ZiVivazService ziVivaz;
  BridgeService bridge;
  VirtualDisplayService virtualDisplays;
};

}  // namespace kx::app
