#pragma once
// The services of a test: the native services library loaded once (from the
// build) with a private runtime and config folder, and a harness that builds
// the services on a fake clock with the scripted renderer as
// "binaries/tarvel".

#include <QFile>

#include "app_services/app_services.hpp"
#include "app_testing.hpp"

namespace kx::app::test {

/// The process-wide folders of the test program (runtime and config).
QString processRoot();
/// Loads the native services library once; false (with a message) when it
/// cannot be loaded.
bool ensureNativeLibrary(QString* error = nullptr);

/// The non-empty lines of `file`, such as the messages the scripted
/// renderer writes there as it receives them.
inline QStringList fileLines(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
  lines.removeAll("");
  return lines;
}

class FakeCameraPermission final : public CameraPermission {
 public:
  Task<Result<PermissionStatus>> status() override {
    ++asked;
    return Task<Result<PermissionStatus>>::ready(current);
  }
  Task<Result<PermissionStatus>> request() override {
    ++requested;
    return Task<Result<PermissionStatus>>::ready(afterRequest);
  }
  PermissionStatus current = PermissionStatus::granted;
  PermissionStatus afterRequest = PermissionStatus::granted;
  int asked = 0, requested = 0;
};

/// Host facilities that record what the services do with them and let a
/// test play the desktop's part.
class FakeHotkeyPlugin final : public HotkeyPlugin {
 public:
  Status registerHotkey(const HotKey& hotkey, std::function<void()> onKeyDown) override {
    calls.push_back("register " + hotkey.debugName());
    if (refuse.contains(hotkey.debugName())) return fail("another program holds the hotkey");
    registered.push_back({hotkey, std::move(onKeyDown)});
    return {};
  }
  void unregisterAll() override {
    calls.push_back("unregisterAll");
    registered.clear();
  }
  /// Presses a registered hotkey; false when none has that name.
  bool press(const QString& debugName) {
    for (auto& r : registered)
      if (r.first.debugName() == debugName) {
        auto handler = r.second;
        handler();
        return true;
      }
    return false;
  }
  QStringList calls;
  QStringList refuse;
  std::vector<std::pair<HotKey, std::function<void()>>> registered;
};

class FakeDeepLinkPlugin final : public DeepLinkPlugin {
 public:
  QString initialLink() const override { return initial; }
  void setLinkListener(std::function<void(const QString&)> l) override { listener = std::move(l); }
  void registerUrlScheme(std::function<void(Status)> done) override {
    ++registrations;
    done(schemeOutcome);
  }
  QString initial;
  std::function<void(const QString&)> listener;
  int registrations = 0;
  Status schemeOutcome;
};

class FakeTrayPlugin final : public TrayPlugin {
 public:
  Status setIcon(const QString& path) override {
    icons.push_back(path);
    return {};
  }
  std::vector<TrayMenuItem> setContextMenu(std::vector<TrayMenuItem> items) override {
    for (auto& item : items) item.id = nextId++;
    menus.push_back(items);
    return items;
  }
  void setListener(std::function<void(const TrayEvent&)> l) override { listener = std::move(l); }
  QStringList icons;
  std::vector<std::vector<TrayMenuItem>> menus;
  std::function<void(const TrayEvent&)> listener;
  int nextId = 7;
};

class FakeScreens final : public ScreenInfoPlugin {
 public:
  DisplayInfo primaryDisplay() const override { return displays.empty() ? DisplayInfo{} : displays.front(); }
  std::vector<DisplayInfo> allDisplays() const override { return displays; }
  QPointF cursorScreenPoint() const override { return cursor; }
  std::vector<DisplayInfo> displays;
  QPointF cursor;
};

class FakeWindow final : public WindowControl {
 public:
  void show() override { calls.push_back("show"); }
  QSizeF size() const override { return windowSize; }
  void setPosition(const QPointF& p) override {
    calls.push_back("setPosition");
    position = p;
  }
  QSizeF windowSize{1280, 720};
  std::optional<QPointF> position;
  QStringList calls;
};

struct FakeDesktop {
  FakeHotkeyPlugin hotkeys;
  FakeDeepLinkPlugin deepLinks;
  FakeTrayPlugin tray;
  FakeScreens screens;
  FakeWindow window;
  DesktopHost host() { return {hotkeys, deepLinks, tray, screens, window}; }
};

/// The services of one test on a fake clock: a private program folder with
/// "binaries/tarvel" (the scripted renderer), private XDG runtime, config,
/// cache and documents folders, and a monitor watcher on the same clock.
class Harness {
 public:
  /// `renderer`: the program that stands as "binaries/tarvel" (default: the
  /// scripted renderer).
  /// `ui`: what the services show through (default: the recording fake).
  /// `navigation`: the services' navigation (default: the recording fake).
  explicit Harness(std::optional<QString> renderer = std::nullopt, Ui* ui = nullptr,
                   Navigation* navigation = nullptr);
  ~Harness();

  /// Creates the services (a second time reads the same settings file).
  AppServices& create();
  /// Creates and initialises the services; false when that failed.
  bool start();
  /// Stops the renderer and waits until no renderer process is left, then
  /// drops the services.
  void shutDown();

  bool settle(const std::function<bool()>& done) { return test::settle(clock, done); }
  template <class T>
  std::optional<T> await(Task<T> task) {
    if (!settle([&] { return task.done(); })) return std::nullopt;
    std::optional<T> out;
    task.then([&](T v) { out = std::move(v); });
    return out;
  }
  bool await(Task<void> task) { return settle([&] { return task.done(); }); }

  /// The argument lists the scripted renderer was started with.
  std::vector<QStringList> rendererRuns() const;
  /// Waits until the scripted renderer has written `n` argument lists (a
  /// started process writes its own shortly after it runs).
  std::vector<QStringList> waitForRendererRuns(std::size_t n) const;
  QString rendererPath() const { return program_ + "/binaries/tarvel"; }

  QTemporaryDir dir;
  std::unique_ptr<ScopedEnv> runtimeDir, configDir;
  FakeClock clock;
  QtProcessRunner runner;
  LinuxProcessKiller killer;
  RecordingHttpClient http;
  FixedPlatformPaths paths;
  FakeUi ui;
  FakeNavigation navigation;
  FakeCameraPermission camera;
  NativeSettingsCodec codec;
  FakeDesktop desktop;
  std::unique_ptr<NativeMonitorWatcher> screens;
  std::unique_ptr<AppServices> services;

 private:
  Ui* ui_;
  Navigation* navigation_;
  QString program_;
  QString argsFile_;
};

}  // namespace kx::app::test
