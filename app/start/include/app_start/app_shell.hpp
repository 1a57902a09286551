#pragma once
// The control application inside the host program: the platform the
// services run on (real clock, processes, HTTP, XDG folders, the widgets'
// messages and dialogs), the host's facilities, the services, the start-up,
// and the root view MainApp once the start has succeeded.
//
// The screens join through registerAppScreens (app_screens.cpp), which runs
// once MainApp exists: each screen group sets its route builders on the
// router and its named screens there.
//
// The shell lives until the process ends (the services are never released).
//
// Thread: the GUI thread only.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "app_host/host.hpp"
#include "app_services/app_services.hpp"
#include "app_start/app_startup.hpp"
#include "app_start/host_adapters.hpp"

namespace kx::app {

class MainApp;
class RouterNavigation;
class WidgetUi;

/// The services' navigation before and after the root view exists: until
/// MainApp runs there is no navigator; what waits for the next frame waits
/// for its first one.
class ShellNavigation final : public Navigation {
 public:
  void attach(Navigation& router);

  bool hasNavigator() const override { return router_ && router_->hasNavigator(); }
  void goHome(bool withAnimation) override;
  Task<void> showUpdateScreen(std::optional<AppcastItem> item) override;
  void pushScreen(const QString& name) override;
  void afterNextFrame(std::function<void()> f) override;
  Status goNamed(const QString& name, QMap<QString, QString> query, std::any extra) override;

 private:
  Navigation* router_ = nullptr;
  std::vector<std::function<void()>> waiting_;
};

/// What a screen group gets when it registers itself.
struct AppShellContext {
  AppServices& services;
  MainApp& mainApp;
  app_host::Host& host;
  Ui& ui;
};

/// Sets the screens' builders on the router (app_screens.cpp).
void registerAppScreens(AppShellContext& context);

class AppShell {
 public:
  /// `arguments`: the host's command-line arguments.
  AppShell(app_host::Host& host, QStringList arguments);
  ~AppShell();

  /// Starts the start-up; when it fails the host is told (and ends the
  /// program with a non-zero code), when it succeeds MainApp becomes the
  /// window's root view.
  void start();

  AppServices& services() { return *services_; }

 private:
  void run(Status started);

  struct Platform;
  app_host::Host& host_;
  QStringList arguments_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<AppServices> services_;
  std::unique_ptr<AppStartup> startup_;
  std::unique_ptr<MainAppState> mainAppState_;
  std::unique_ptr<RouterNavigation> routerNavigation_;
  MainApp* mainApp_ = nullptr;  // owned by the window
};

}  // namespace kx::app
