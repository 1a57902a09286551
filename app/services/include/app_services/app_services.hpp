#pragma once
// The control application's services, created and initialised in their
// fixed order and kept in the service locator, each registered before its
// initialisation runs:
//
//   common    UserFeedbackService, InAppUpdateService, AppService
//   then      FileService, DeepLinkService, StorageService,
//             AnalyticsService, TrayService, Vrto3dJsonManager (game mode's,
//             through a step the start-up hands in), HotkeyService,
//             ZiVivazService, BridgeService, VirtualDisplayService
//
// after which a renderer left over from an earlier run is stopped.
//
// Thread: the event loop's thread only.

#include <functional>
#include <memory>

#include "app_common/app_service.hpp"
#include "app_common/clock.hpp"
#include "app_common/http.hpp"
#include "app_common/in_app_update.hpp"
#include "app_common/paths.hpp"
#include "app_common/process.hpp"
#include "app_common/service_locator.hpp"
#include "app_common/ui.hpp"
#include "app_common/user_feedback.hpp"
#include "app_services/analytics_service.hpp"
#include "app_services/bridge_service.hpp"
#include "app_services/camera_permission.hpp"
#include "app_services/deep_link_service.hpp"
#include "app_services/desktop_host.hpp"
#include "app_services/file_service.hpp"
#include "app_services/hotkey_service.hpp"
#include "app_services/screen_watcher.hpp"
#include "app_services/storage_service.hpp"
#include "app_services/tray_service.hpp"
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
  /// `host`: the desktop host's facilities (hotkeys, links, tray, displays,
  /// window); none by default.
  AppServices(AppPlatform platform, DesktopHost host);
  ~AppServices();

  /// Registers and initialises the three common services: the launch is
  /// counted, the update checks are set up, the application's information
  /// is read. The logger must be started before. Fails when the user's
  /// preferences cannot be read.
  Status initCommonServices();

  /// The common services (when initCommonServices has not run), then the
  /// other services in order; then stops a renderer left over from an
  /// earlier run (not awaited). The native library must be loaded. A
  /// failing step ends the sequence with its error.
  Task<Status> initialize();

  /// A service of another part of the application that takes its place in
  /// the order: it registers itself in the locator and initialises.
  using ExternalService = std::function<Status(ServiceLocator&)>;
  /// Game mode's Vrto3dJsonManager, between TrayService and HotkeyService.
  ExternalService vrto3dJsonManager;

  /// Before the main window closes: under the progress indicator, removes
  /// every virtual display the driver reports (nothing when it reports
  /// none). Failures are logged.
  Task<void> cleanUpOnClose();

  ServiceLocator locator;
  AppPlatform platform;
  DesktopHost host;
  AppService app;
  FeedUpdater updater;
  InAppUpdateService updates;
  std::unique_ptr<UserFeedbackService> feedback;  // made by initCommonServices
  FileService files;
  StorageService storage;
  DeepLinkService deepLinks;
  AnalyticsService analytics;
  TrayService tray;
  HotkeyService hotkeys;
  ZiVivazService ziVivaz;
  BridgeService bridge;
  VirtualDisplayService virtualDisplays;

 private:
  bool commonInitialised_ = false;
};

}  // namespace kx::app
