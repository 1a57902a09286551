#include "app_services/desktop_host.hpp"

namespace kx::app {

namespace {

class NoHotkeys final : public HotkeyPlugin {
 public:
  Status registerHotkey(const HotKey&, std::function<void()>) override { return fail("No desktop for hotkeys"); }
  void unregisterAll() override {}
};

class NoDeepLinks final : public DeepLinkPlugin {
 public:
  QString initialLink() const override { return {}; }
  void setLinkListener(std::function<void(const QString&)>) override {}
  void registerUrlScheme(std::function<void(Status)>) override {}
};

class NoTray final : public TrayPlugin {
 public:
  Status setIcon(const QString&) override { return {}; }
  std::vector<TrayMenuItem> setContextMenu(std::vector<TrayMenuItem> items) override { return items; }
  void setListener(std::function<void(const TrayEvent&)>) override {}
};

class NoScreens final : public ScreenInfoPlugin {
 public:
  DisplayInfo primaryDisplay() const override { return {}; }
  std::vector<DisplayInfo> allDisplays() const override { return {}; }
  QPointF cursorScreenPoint() const override { return {}; }
};

class NoWindow final : public WindowControl {
 public:
  void show() override {}
  QSizeF size() const override { return {}; }
  void setPosition(const QPointF&) override {}
};

}  // namespace

DesktopHost DesktopHost::none() {
  static NoHotkeys hotkeys;
  static NoDeepLinks links;
  static NoTray tray;
  static NoScreens screens;
  static NoWindow window;
  return {hotkeys, links, tray, screens, window};
}

}  // namespace kx::app
