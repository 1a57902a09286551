#include "host_facilities.hpp"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "base/child_descriptors.hpp"
#include "base/log.hpp"
#include "deep_links.hpp"
#include "global_hotkeys.hpp"
#include "host_window.hpp"
#include "play_mode_input.hpp"
#include "tray.hpp"

namespace kx::host {
namespace {

namespace ah = app_host;
namespace pn = app_host::plugin_name;
constexpr std::string_view kLog = "kelmoxr";

ah::DisplayInfo displayOf(const QScreen* screen) {
  ah::DisplayInfo info;
  info.name = screen->name();
  info.size = screen->geometry().size();
  const QRect work = screen->availableGeometry();
  info.visiblePosition = work.topLeft();
  info.visibleSize = work.size();
  return info;
}

class QtScreenInfo final : public ah::ScreenInfo {
 public:
  std::string_view registrationName() const override { return pn::kScreenInfo; }
  ah::DisplayInfo primaryDisplay() const override {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? displayOf(primary) : ah::DisplayInfo{};
  }
  std::vector<ah::DisplayInfo> allDisplays() const override {
    std::vector<ah::DisplayInfo> out;
    for (const QScreen* screen : QGuiApplication::screens()) out.push_back(displayOf(screen));
    return out;
  }
  QPoint cursorScreenPoint() const override { return QCursor::pos(); }
};

/// The desktop's opener, started on its own with only the standard streams:
/// what it starts (a browser that stays open) gets none of this program's
/// descriptors.
bool xdgOpen(const QUrl& url) {
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  return spawn_detached("xdg-open", {url.toString(QUrl::FullyEncoded).toStdString()});
}

class DesktopUrlLauncher final : public ah::UrlLauncher {
 public:
  std::string_view registrationName() const override { return pn::kUrlLauncher; }
  bool launchUrl(const QUrl& url) override { return xdgOpen(url); }
};

class DesktopFolderOpener final : public ah::FolderOpener {
 public:
  std::string_view registrationName() const override { return pn::kFolderOpener; }
  bool openFolder(const QString& path) override { return !path.isEmpty() && xdgOpen(QUrl::fromLocalFile(path)); }
};

}  // namespace

void registerHostPlugins(HostPlugins& plugins, HostWindow& window, const QString& initialLink,
                         const QString& programPath) {
  plugins.deepLinks = plugins.add(std::make_unique<HostDeepLinks>(initialLink, programPath));
  // The control application checks and installs updates itself.
  plugins.add(std::make_unique<NamedPlugin>(pn::kUpdater));
  // Analytics run inside the control application.
  plugins.add(std::make_unique<NamedPlugin>(pn::kFirebaseCore));
  // The web view is Qt WebEngine inside the control application; its one
  // need of the host (shared OpenGL contexts) is met before QApplication.
  plugins.add(std::make_unique<NamedPlugin>(pn::kWebView));
  plugins.globalHotkeys = plugins.add(std::make_unique<X11GlobalHotkeys>());
  plugins.folderOpener = plugins.add(std::make_unique<DesktopFolderOpener>());
  // The desktop asks no run-time permissions of programs.
  plugins.add(std::make_unique<NamedPlugin>(pn::kPermissions));
  plugins.add(std::make_unique<NamedPlugin>(pn::kPointerLock));
  plugins.screenInfo = plugins.add(std::make_unique<QtScreenInfo>());
  plugins.add(std::make_unique<NamedPlugin>(pn::kShare));
  plugins.tray = plugins.add(std::make_unique<SystemTray>());
  plugins.urlLauncher = plugins.add(std::make_unique<DesktopUrlLauncher>());
  plugins.add(std::make_unique<NamedPlugin>(pn::kZembraSdk));
  plugins.windowManager = plugins.add(std::make_unique<HostWindowManager>(window));
}

HostFacilities::HostFacilities(HostWindow& window, const QString& initialLink, const QString& programPath) {
  registerHostPlugins(plugins_, window, initialLink, programPath);
  playModeInput_ = std::make_unique<PlayModeInputStreamHandler>();
}

HostFacilities::~HostFacilities() { shutDown(); }

ah::DeepLinks& HostFacilities::deepLinks() { return *plugins_.deepLinks; }

ah::EventChannel* HostFacilities::eventChannel(std::string_view name) {
  if (playModeInput_ && name == playModeInput_->name()) return playModeInput_.get();
  return nullptr;
}

void HostFacilities::failStart(const QString& message) {
  KX_ERROR(kLog, "KelmoXR could not start: {}", message.toStdString());
  if (startFailed_) return;
  startFailed_ = true;
  // Posted, so that it ends the event loop also when it is called before the
  // loop runs.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
}

void HostFacilities::shutDown() {
  if (playModeInput_) playModeInput_->onCancel();
  if (plugins_.globalHotkeys) plugins_.globalHotkeys->unregisterAll();
  plugins_.deepLinks->setLinkListener(nullptr);
}

}  // namespace kx::host
