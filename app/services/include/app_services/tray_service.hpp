#pragma once
// TrayService: the product's icon in the desktop's notification area for
// the whole run. A press of either mouse button on the icon, or the menu
// entry "Show", brings the main window to the display under the pointer.
//
// Thread: the event loop's thread only.

#include <QString>

#include <memory>
#include <vector>

#include "app_common/task.hpp"
#include "app_services/desktop_host.hpp"

namespace kx::app {

class TrayService {
 public:
  /// The icon (a picture of the application's assets).
  static constexpr const char* kIconAsset = "assets/tray_icon.png";

  TrayService(TrayPlugin& tray, ScreenInfoPlugin& screens, WindowControl& window)
      : tray_(tray), screens_(screens), window_(window) {}
  ~TrayService() { *alive_ = false; }
  TrayService(const TrayService&) = delete;
  TrayService& operator=(const TrayService&) = delete;

  /// Listens to the tray and shows the icon and its menu.
  void init();
  /// Sets the icon, then the menu.
  void showTray();
  void _onTrayTap();
  void _onTrayEvent(const TrayEvent& event);

  /// The menu as the tray numbered it.
  const std::vector<TrayMenuItem>& menu() const { return menu_; }

 private:
  TrayPlugin& tray_;
  ScreenInfoPlugin& screens_;
  WindowControl& window_;
  std::vector<TrayMenuItem> menu_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::app
