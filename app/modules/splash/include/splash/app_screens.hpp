#pragma once
// The screens of the control application on its routes, and the Linux
// facilities they work with.
//
//   "/"            SplashView
//   "/home"        HomeView
//   "/dashboard"   Dashboard for the ArDevice given as the route's extra value
//
// Thread: the GUI thread only.

#include <memory>

#include "app_common/network_info.hpp"
#include "app_services/permission_checks.hpp"
#include "app_ui/desktop.hpp"
#include "app_views/in_app_router.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app {

/// Puts the screens on `router`'s routes; `context` must outlive it.
void registerAppScreens(InAppRouter& router, ScreenContext& context);

/// The screen context of the application on Linux: the services, XTest or
/// uinput for accessibility, the udev rules in /etc/udev/rules.d, the Wi-Fi
/// address from the network interfaces, the desktop's URL and folder
/// opening, the system file dialog for saving, and the native library's
/// USB listing, and the support prompt of the review bookkeeping. The
/// feature screens of other parts are registered by whoever owns them.
/// Made once the services are initialised (the product's addresses are
/// settings); it must outlive the main window.
class AppScreens {
 public:
  /// `udevRulesFolder`: where the USB udev rules are looked for.
  explicit AppScreens(AppServices& services, const QString& udevRulesFolder = "/etc/udev/rules.d");
  ScreenContext& context() { return *context_; }

 private:
  LinuxPermissionChecks permissions_;
  LinuxNetworkInfo network_;
  QtDesktopLinks links_;
  FileDialogSaveLocationPicker saveLocations_;
  NativeUsbDeviceSource usb_;
  std::unique_ptr<ScreenContext> context_;
};

}  // namespace kx::app
