#include "tray.hpp"

#include <QAction>
#include <QImageReader>
#include <QMenu>
#include <QSystemTrayIcon>

#include "base/log.hpp"

namespace kx::host {
namespace {
constexpr std::string_view kLog = "kelmoxr::tray";
}  // namespace

SystemTray::SystemTray() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    KX_INFO(kLog, "no tray host: the tray icon and menu are kept but not shown");
    return;
  }
  icon_ = std::make_unique<QSystemTrayIcon>();
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (!onButtonDown_) return;
                     if (reason == QSystemTrayIcon::Trigger) onButtonDown_(app_host::TrayButton::Left);
                     if (reason == QSystemTrayIcon::Context) onButtonDown_(app_host::TrayButton::Right);
                   });
}

SystemTray::~SystemTray() = default;

app_host::Outcome SystemTray::setIcon(const QString& path) {
  QImageReader reader(path);
  QImage image = reader.read();
  if (image.isNull()) return tl::unexpected(QStringLiteral("cannot read %1: %2").arg(path, reader.errorString()));
  iconImage_ = QIcon(QPixmap::fromImage(image));
  if (icon_) {
    icon_->setIcon(iconImage_);
    icon_->show();
  }
  return {};
}

std::vector<int> SystemTray::setContextMenu(const std::vector<app_host::TrayMenuItem>& items) {
  items_ = items;
  std::vector<int> ids;
  auto menu = std::make_unique<QMenu>();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int id = static_cast<int>(i);
    ids.push_back(id);
    QAction* action = menu->addAction(items[i].label);
    action->setEnabled(items[i].enabled);
    QObject::connect(action, &QAction::triggered, action, [this, id] {
      if (onMenuItem_) onMenuItem_(id);
    });
  }
  if (icon_) icon_->setContextMenu(menu.get());
  menu_ = std::move(menu);
  return ids;
}

void SystemTray::setListener(std::function<void(app_host::TrayButton)> onButtonDown, std::function<void(int)> onMenuItem) {
  onButtonDown_ = std::move(onButtonDown);
  onMenuItem_ = std::move(onMenuItem);
}

}  // namespace kx::host
