#pragma once
// The host's facilities as the control application sees them: the plugins,
// registered in a fixed order, and the play-mode event channel, opened after
// them.

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "app_host/host.hpp"

namespace kx::host {

class HostDeepLinks;
class HostWindow;
class PlayModeInputStreamHandler;

/// A plugin whose work on Linux is done inside the control application, or
/// that has none there; registered by name so the order stays complete.
class NamedPlugin final : public app_host::HostPlugin {
 public:
  explicit NamedPlugin(std::string_view name) : name_(name) {}
  std::string_view registrationName() const override { return name_; }

 private:
  std::string_view name_;
};

/// The plugins in registration order, with typed access to those that have
/// a host side.
class HostPlugins {
 public:
  std::span<app_host::HostPlugin* const> all() const { return order_; }

  HostDeepLinks* deepLinks = nullptr;
  app_host::GlobalHotkeys* globalHotkeys = nullptr;
  app_host::FolderOpener* folderOpener = nullptr;
  app_host::ScreenInfo* screenInfo = nullptr;
  app_host::Tray* tray = nullptr;
  app_host::UrlLauncher* urlLauncher = nullptr;
  app_host::WindowManager* windowManager = nullptr;

  /// Adds a plugin at the end of the order.
  template <class T>
  T* add(std::unique_ptr<T> plugin) {
    T* raw = plugin.get();
    order_.push_back(raw);
    owned_.push_back(std::move(plugin));
    return raw;
  }

 private:
  std::vector<std::unique_ptr<app_host::HostPlugin>> owned_;
  std::vector<app_host::HostPlugin*> order_;
};

/// Registers the host plugins, in this order: deep links, updater, Firebase
/// core, web view, global hotkeys, folder opener, permissions, pointer lock,
/// screen information, share, tray, URL launcher, the glasses maker's plugin
/// (ZembraSdkPluginCApi), window manager.
void registerHostPlugins(HostPlugins& plugins, HostWindow& window, const QString& initialLink,
                         const QString& programPath);

/// The table handed to the control application.
/// Thread: the GUI thread.
class HostFacilities final : public app_host::Host {
 public:
  HostFacilities(HostWindow& window, const QString& initialLink, const QString& programPath);
  ~HostFacilities() override;

  std::span<app_host::HostPlugin* const> plugins() const override { return plugins_.all(); }
  app_host::WindowManager& windowManager() override { return *plugins_.windowManager; }
  app_host::DeepLinks& deepLinks() override;
  app_host::GlobalHotkeys& globalHotkeys() override { return *plugins_.globalHotkeys; }
  app_host::Tray& tray() override { return *plugins_.tray; }
  app_host::ScreenInfo& screenInfo() override { return *plugins_.screenInfo; }
  app_host::UrlLauncher& urlLauncher() override { return *plugins_.urlLauncher; }
  app_host::FolderOpener& folderOpener() override { return *plugins_.folderOpener; }
  app_host::EventChannel* eventChannel(std::string_view name) override;
  void failStart(const QString& message) override;

  HostDeepLinks& hostDeepLinks() { return *plugins_.deepLinks; }
  bool startFailed() const { return startFailed_; }
  /// Releases what the facilities hold in the desktop (grabs, hotkeys) and
  /// stops every callback into the application.
  void shutDown();

 private:
  HostPlugins plugins_;
  std::unique_ptr<PlayModeInputStreamHandler> playModeInput_;
  bool startFailed_ = false;
};

}  // namespace kx::host
