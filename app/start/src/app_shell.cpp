#include "app_start/app_shell.hpp"

#include <QCoreApplication>

#include <exception>

#include "app_common/logger.hpp"
#include "app_common/qt_executor.hpp"
#include "app_common/text.hpp"
#include "app_ui/widget_ui.hpp"
#include "app_views/in_app_router.hpp"
#include "bridge/native_lib.hpp"
#include "game_mode/steamvr_driver_info.hpp"
#include "game_mode/vrto3d_config.hpp"
#include "webxr_browser/webview_environment.hpp"

namespace kx::app {

// --- ShellNavigation --------------------------------------------------------------------------

void ShellNavigation::attach(Navigation& router) {
  router_ = &router;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& f : waiting) router_->afterNextFrame(std::move(f));
}

void ShellNavigation::goHome(bool withAnimation) {
  if (router_) router_->goHome(withAnimation);
}

Task<void> ShellNavigation::showUpdateScreen(std::optional<AppcastItem> item) {
  if (!router_) return Task<void>::ready();
  return router_->showUpdateScreen(std::move(item));
}

void ShellNavigation::pushScreen(const QString& name) {
  if (router_) router_->pushScreen(name);
  else logError("No screen yet to push " + name + " on");
}

void ShellNavigation::afterNextFrame(std::function<void()> f) {
  if (router_) router_->afterNextFrame(std::move(f));
  else waiting_.push_back(std::move(f));
}

Status ShellNavigation::goNamed(const QString& name, QMap<QString, QString> query, std::any extra) {
  if (!router_) return fail("No screen yet to show " + name);
  return router_->goNamed(name, std::move(query), std::move(extra));
}

// --- AppShell ---------------------------------------------------------------------------------

struct AppShell::Platform {
  explicit Platform(app_host::Host& host)
      : hotkeys(host.globalHotkeys()),
        links(host.deepLinks()),
        tray(host.tray()),
        screenInfo(host.screenInfo()),
        window(host.windowManager()) {}

  QtClock clock;
  QtProcessRunner runner;
  LinuxProcessKiller killer;
  QtHttpClient http;
  LinuxPlatformPaths paths;
  WidgetUi ui{clock};
  ShellNavigation navigation;
  LinuxCameraPermission camera;
  NativeMonitorWatcher screens{clock};
  NativeSettingsCodec codec;
  HostHotkeys hotkeys;
  HostDeepLinks links;
  HostTray tray;
  HostScreenInfo screenInfo;
  HostMainWindow window;
  game_mode::SteamFolders steam;
  std::unique_ptr<game_mode::Vrto3dJsonManager> vrto3d;

  DesktopHost desktop() { return {hotkeys, links, tray, screenInfo, window}; }
};

namespace {

Task<Status> loadNativeLibrary() {
  auto loaded = co_await bridge::NativeLib::instance().init(QtExecutor::instance());
  if (!loaded) co_return tl::unexpected(loaded.error());
  co_return Status{};
}

Task<std::optional<QString>> nativeLogPath() {
  auto path = co_await bridge::getLogPath();
  if (!path || !*path) co_return std::nullopt;
  co_return toQ(**path);
}

void initWebViewEnvironment() {
  if (!webxr::WebViewEnvironmentService::instance().ensureInitialized())
    logError("The web-view environment could not be created; web pages will not open");
}

/// The start-up with an exception that escapes it turned into its error.
Task<Status> guarded(AppStartup& startup) {
  try {
    co_return co_await startup.initialize();
  } catch (const std::exception& e) {
    co_return fail(QString::fromUtf8(e.what()));
  } catch (...) {
    co_return fail("the start-up failed");
  }
}

}  // namespace

AppShell::AppShell(app_host::Host& host, QStringList arguments)
    : host_(host), arguments_(std::move(arguments)), platform_(std::make_unique<Platform>(host)) {
  auto& p = *platform_;
  services_ = std::make_unique<AppServices>(
      AppPlatform{p.clock, p.runner, p.killer, p.http, p.paths, p.ui, p.navigation, p.camera, p.screens, p.codec},
      p.desktop());
  services_->vrto3dJsonManager = [this](ServiceLocator& locator) -> Status {
    auto& p = *platform_;
    p.vrto3d = std::make_unique<game_mode::Vrto3dJsonManager>(p.steam);
    locator.registerSingleton(*p.vrto3d, "Vrto3dJsonManager");
    auto done = p.vrto3d->init();
    if (!done) return fail("Cannot prepare the VRto3D configuration folder: " + done.error().text());
    return {};
  };
  startup_ = std::make_unique<AppStartup>(*services_, p.window,
                                          StartSteps{loadNativeLibrary, nativeLogPath,
                                                     [](const std::optional<QString>& folder) { initLogger(folder); },
                                                     initWebViewEnvironment});
}

AppShell::~AppShell() {
  // Coroutines still waiting on a delay go first, while the services their
  // locals touch still live (the clock itself is destroyed last).
  platform_->clock.dropPending();
}

void AppShell::start() {
  guarded(*startup_).then([this](Status started) { run(started); });
}

void AppShell::run(Status started) {
  if (!started) {
    logError("KelmoXR could not start: " + started.error().text());
    host_.failStart(started.error().text());
    return;
  }
  mainApp_ = new MainApp(services_->app.version());
  routerNavigation_ = std::make_unique<RouterNavigation>(mainApp_->router(), services_->updates, services_->app);
  AppShellContext context{*services_, *mainApp_, host_, platform_->ui};
  registerAppScreens(context);
  (void)mainApp_->router().go("/", {}, false);  // with the screens' builders
  host_.windowManager().setRoot(mainApp_);
  mainAppState_ = std::make_unique<MainAppState>(*services_, platform_->window);
  platform_->navigation.attach(*routerNavigation_);
}

}  // namespace kx::app
