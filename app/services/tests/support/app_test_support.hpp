#pragma once
// The services of a test: the native services library loaded once (from the
// build) with a private runtime and config folder, and a harness that builds
// the services on a fake clock with the scripted renderer as
// "binaries/tarvel".

#include "app_services/app_services.hpp"
#include "app_testing.hpp"

namespace kx::app::test {

/// The process-wide folders of the test program (runtime and config).
QString processRoot();
/// Loads the native services library once; false (with a message) when it
/// cannot be loaded.
bool ensureNativeLibrary(QString* error = nullptr);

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
  std::unique_ptr<NativeMonitorWatcher> screens;
  std::unique_ptr<AppServices> services;

 private:
  Ui* ui_;
  Navigation* navigation_;
  QString program_;
  QString argsFile_;
};

}  // namespace kx::app::test
