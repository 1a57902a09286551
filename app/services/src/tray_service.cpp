#include "app_services/tray_service.hpp"

#include "app_common/licenses.hpp"
#include "app_common/logger.hpp"
#include "app_services/window_placement.hpp"

namespace kx::app {

void TrayService::init() {
  auto alive = alive_;
  tray_.setListener([this, alive](const TrayEvent& event) {
    if (*alive) _onTrayEvent(event);
  });
  showTray();
}

void TrayService::showTray() {
  if (auto set = tray_.setIcon(assetPath(kIconAsset)); !set) logError("Cannot show the tray icon: " + set.error().text());
  menu_ = tray_.setContextMenu({TrayMenuItem{"show", "Show", "normal", true, 0}});
}

void TrayService::_onTrayEvent(const TrayEvent& event) {
  switch (event.kind) {
    case TrayEvent::Kind::mouseDown: _onTrayTap(); return;
    case TrayEvent::Kind::mouseUp: return;
    case TrayEvent::Kind::menuItemClick: {
      for (const auto& item : menu_) {
        if (item.id != event.menuItemId) continue;
        if (item.key == "show") _onTrayTap();
        else logInfo("UnhandledTray: " + item.key + " (" + item.label + ")");
        return;
      }
      return;
    }
  }
}

void TrayService::_onTrayTap() { moveWindowToCurrentCursorPosition(screens_, window_); }

}  // namespace kx::app
