// Where the screen groups join the application: each sets the builders of
// its routes ("/", "/home", "/dashboard", "/game-mode") and of the screens
// it opens by name on the router, e.g.
//
//   context.mainApp.router().setScreen("/home", [&](const RouteState&) { return new HomeView(...); });
//   context.mainApp.router().setNamedScreen("add-virtual-displays", [&] { return new AddVirtualDisplays(...); });
//
// A route without a builder shows a plain page.

#include "app_start/app_shell.hpp"

namespace kx::app {

void registerAppScreens(AppShellContext& context) { (void)context; }

}  // namespace kx::app
