#pragma once
// The services' desktop facilities over the host program's table
// (kx::app_host::Host): global hotkeys (system-wide through the host's key
// grabs, in-app ones while a window of the application has the focus),
// deep links and the URL scheme, the tray icon, the displays, and the main
// window.
//
// Thread: the GUI thread only.

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app_host/host.hpp"
#include "app_services/desktop_host.hpp"
#include "app_start/app_startup.hpp"

class QMainWindow;

namespace kx::app {

/// The host's hotkey of a stored hotkey: the keysym or USB usage and the
/// modifier bits; none for a hotkey without a key.
std::optional<app_host::Hotkey> hostHotkey(const HotKey& hotkey);

class HostHotkeys final : public QObject, public HotkeyPlugin {
 public:
  explicit HostHotkeys(app_host::GlobalHotkeys& hotkeys);
  ~HostHotkeys() override;

  Status registerHotkey(const HotKey& hotkey, std::function<void()> onKeyDown) override;
  void unregisterAll() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct InApp {
    std::uint32_t keysym = 0;
    std::uint32_t modifiers = 0;  // app_host::HotkeyModifier bits (alt, control, meta, shift)
    std::function<void()> onKeyDown;
  };
  app_host::GlobalHotkeys& hotkeys_;
  std::vector<InApp> inApp_;
  bool filtering_ = false;
};

class HostDeepLinks final : public DeepLinkPlugin {
 public:
  explicit HostDeepLinks(app_host::DeepLinks& links) : links_(links) {}
  QString initialLink() const override { return links_.initialLink(); }
  void setLinkListener(std::function<void(const QString&)> listener) override;
  void registerUrlScheme(std::function<void(Status)> done) override;

 private:
  app_host::DeepLinks& links_;
};

class HostTray final : public TrayPlugin {
 public:
  explicit HostTray(app_host::Tray& tray) : tray_(tray) {}
  Status setIcon(const QString& path) override;
  std::vector<TrayMenuItem> setContextMenu(std::vector<TrayMenuItem> items) override;
  void setListener(std::function<void(const TrayEvent&)> listener) override;

 private:
  app_host::Tray& tray_;
};

class HostScreenInfo final : public ScreenInfoPlugin {
 public:
  explicit HostScreenInfo(app_host::ScreenInfo& screens) : screens_(screens) {}
  DisplayInfo primaryDisplay() const override;
  std::vector<DisplayInfo> allDisplays() const override;
  QPointF cursorScreenPoint() const override { return screens_.cursorScreenPoint(); }

 private:
  app_host::ScreenInfo& screens_;
};

/// The main window: its place for the services, its life for the start-up.
class HostMainWindow final : public WindowControl, public StartWindow {
 public:
  explicit HostMainWindow(app_host::WindowManager& manager) : manager_(manager) {}
  // WindowControl
  void show() override;
  QSizeF size() const override;
  void setPosition(const QPointF& topLeft) override;
  // StartWindow
  Task<void> waitUntilReadyToShow() override { return Task<void>::ready(); }
  void setTitle(const QString& title) override;
  void setPreventClose(bool prevent) override { manager_.setPreventClose(prevent); }
  bool isPreventClose() const override { return manager_.isPreventClose(); }
  void setCloseListener(std::function<void()> listener) override { manager_.setCloseListener(std::move(listener)); }
  void destroy() override { manager_.destroy(); }

 private:
  app_host::WindowManager& manager_;
};

}  // namespace kx::app
