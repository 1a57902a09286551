#pragma once
// The tray icon: QSystemTrayIcon where the desktop runs a tray host, else an
// in-memory stand-in that keeps icon and menu and never reports an event.

#include <QIcon>

#include <memory>
#include <vector>

#include "app_host/host.hpp"

class QMenu;
class QSystemTrayIcon;

namespace kx::host {

/// Thread: the GUI thread.
class SystemTray final : public app_host::Tray {
 public:
  SystemTray();
  ~SystemTray() override;

  std::string_view registrationName() const override { return app_host::plugin_name::kTray; }
  bool isAvailable() const override { return icon_ != nullptr; }
  app_host::Outcome setIcon(const QString& path) override;
  std::vector<int> setContextMenu(const std::vector<app_host::TrayMenuItem>& items) override;
  void setListener(std::function<void(app_host::TrayButton)> onButtonDown, std::function<void(int)> onMenuItem) override;

  /// What the stand-in keeps (and the real icon shows).
  const QIcon& icon() const { return iconImage_; }
  const std::vector<app_host::TrayMenuItem>& menuItems() const { return items_; }

 private:
  std::unique_ptr<QMenu> menu_;            // outlives the icon that shows it
  std::unique_ptr<QSystemTrayIcon> icon_;  // null without a tray host
  QIcon iconImage_;
  std::vector<app_host::TrayMenuItem> items_;
  std::function<void(app_host::TrayButton)> onButtonDown_;
  std::function<void(int)> onMenuItem_;
};

}  // namespace kx::host
