// The start-up's order and failures, and the close sequence, with the real
// native services library, the scripted renderer and real virtual displays
// (under Xvfb), and a recording window.

#include <signal.h>

#include <QProcess>

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_start/app_startup.hpp"
#include "app_test_support.hpp"

/// The virtual displays the X server lists, asked of the server itself.
std::size_t virtualMonitorsOnTheServer();

namespace kx::app {
namespace {

using namespace test;
using namespace std::chrono_literals;

/// Records what the start-up and the close sequence do with the window,
/// together with the facilities' steps, in one list.
class RecordingWindow final : public StartWindow {
 public:
  explicit RecordingWindow(QStringList& steps) : steps_(steps) {}
  Task<void> waitUntilReadyToShow() override {
    steps_.push_back("waitUntilReadyToShow");
    return Task<void>::ready();
  }
  void setTitle(const QString& title) override { steps_.push_back("setTitle " + title); }
  void show() override {
    steps_.push_back("show");
    if (onShow) onShow();
  }
  void setPreventClose(bool prevent) override {
    preventClose = prevent;
    steps_.push_back(prevent ? "preventClose on" : "preventClose off");
  }
  bool isPreventClose() const override { return preventClose; }
  void setCloseListener(std::function<void()> l) override { listener = std::move(l); }
  void destroy() override {
    steps_.push_back("destroy");
    if (onDestroy) onDestroy();
    destroyed = true;
  }
  /// What the window manager does for the close button.
  void requestClose() {
    if (preventClose && listener) listener();
    else destroy();
  }

  bool preventClose = false;
  bool destroyed = false;
  std::function<void()> listener;
  std::function<void()> onShow;
  std::function<void()> onDestroy;

 private:
  QStringList& steps_;
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ensureNativeLibrary()); }

  StartSteps steps(std::optional<QString> logFolder = std::nullopt, Status native = {}) {
    return StartSteps{
        [this, native]() -> Task<Status> {
          record.push_back("loadNativeLibrary");
          return Task<Status>::ready(native);
        },
        [this, logFolder]() -> Task<std::optional<QString>> {
          record.push_back("logPath");
          return Task<std::optional<QString>>::ready(logFolder);
        },
        [this](const std::optional<QString>& folder) { record.push_back("initLogger " + folder.value_or("(none)")); },
        [this] { record.push_back("initWebView"); }};
  }
  std::optional<Status> run(AppStartup& startup) {
    auto task = startup.initialize();
    if (!h.settle([&] { return task.done(); })) return std::nullopt;
    std::optional<Status> out;
    task.then([&](Status s) { out = s; });
    return out;
  }

  Harness h;
  QStringList record;
  RecordingWindow window{record};
};

TEST_F(Startup, StepsRunInOrderAndTheWindowShowsLast) {
  // A renderer of an earlier run, its id still stored.
  QProcess stale;
  stale.start(h.rendererPath(), {});
  ASSERT_TRUE(stale.waitForStarted());
  {
    h.create();
    ASSERT_TRUE(h.services->storage.init());
    h.services->storage.setRendererProcessId(stale.processId());
    ASSERT_TRUE(h.services->storage.store().flush());
  }
  auto& s = h.create();
  LogTail log;
  bool staleKilledBeforeShow = false;
  window.onShow = [&] {
    staleKilledBeforeShow = log.contains("Killing stale ZiVivaz process: " + QString::number(stale.processId()));
    record.push_back("services: " + s.locator.registrationOrder().join(","));
  };
  // The facilities' calls join the same list.
  AppStartup startup(s, window, steps("/var/log/kelmoxr"));
  auto started = run(startup);
  ASSERT_TRUE(started && *started) << (started ? started->error().text().toStdString() : "");
  QStringList expected{"loadNativeLibrary", "logPath", "initLogger /var/log/kelmoxr", "initWebView",
                       "waitUntilReadyToShow", "setTitle KelmoXR", "show"};
  expected.push_back("services: UserFeedbackService,InAppUpdateService,AppService,FileService,DeepLinkService,"
                     "StorageService,AnalyticsService,TrayService,HotkeyService,ZiVivazService,BridgeService,"
                     "VirtualDisplayService");
  EXPECT_EQ(record, expected);
  EXPECT_TRUE(staleKilledBeforeShow);
  // The event loop may have seen it end already; waiting again then fails.
  EXPECT_TRUE(stale.state() == QProcess::NotRunning || stale.waitForFinished(10000));
  EXPECT_EQ(stale.exitStatus(), QProcess::CrashExit);  // killed
  // Every hotkey of an earlier run is released before any service exists.
  ASSERT_FALSE(h.desktop.hotkeys.calls.isEmpty());
  EXPECT_EQ(h.desktop.hotkeys.calls.front(), "unregisterAll");
}

TEST_F(Startup, WithoutALogFolderTheStartGoesOn) {
  auto& s = h.create();
  AppStartup startup(s, window, steps(std::nullopt));
  auto started = run(startup);
  ASSERT_TRUE(started && *started);
  EXPECT_TRUE(record.contains("initLogger (none)"));
  EXPECT_EQ(record.back(), "show");
}

TEST_F(Startup, AFailedStepEndsTheStartWithoutAWindow) {
  auto& s = h.create();
  AppStartup startup(s, window, steps(std::nullopt, fail("cannot load libkelmoxr_native.so")));
  auto started = run(startup);
  ASSERT_TRUE(started);
  ASSERT_FALSE(*started);
  EXPECT_EQ(started->error().text(), "cannot load libkelmoxr_native.so");
  EXPECT_EQ(record, QStringList{"loadNativeLibrary"});
  EXPECT_TRUE(s.locator.registrationOrder().isEmpty());
}

// --- closing ------------------------------------------------------------------------------------

class Closing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.start()); }
  void TearDown() override { h.shutDown(); }

  /// Starts the scripted renderer as a pose server, connected to the socket.
  void startRenderer() {
    ScopedEnv connect("FAKE_TARVEL_CONNECT", "1");
    ArDevice device{"virtual", "Virtual Device", "Virtual", 0, 0, bridge::ar_device_type::Virtual{}};
    h.services->bridge.selectedDevice.set(device);
    auto args = std::make_shared<NetworkProtocolConfig>(NetworkProtocolConfig::defaultConfig());
    h.await(h.services->ziVivaz.startArServer(AppFeatures::mouseControl, device, ArServerType::udp, args));
    ASSERT_TRUE(waitFor([&] { return h.services->ziVivaz.isConnected.get(); }));
  }
  void addDisplay(const QString& name) {
    auto added = h.await(h.services->virtualDisplays.addVirtualDisplay(
        VirtualDisplayConfig{1024, 768, 110, false, 60, name.toStdString()}, false));
    ASSERT_TRUE(added && *added && **added);
  }
  std::set<std::uint32_t> displayIds() {
    auto ids = h.await(h.services->virtualDisplays.getVirtualDisplayIds());
    return ids && *ids ? **ids : std::set<std::uint32_t>{};
  }

  /// Closing while the renderer runs, with that many virtual displays.
  void closeWhileTheRendererRuns(int displays) {
    SCOPED_TRACE(std::to_string(displays) + " virtual displays");
    startRenderer();
    auto pid = h.services->ziVivaz.currentRendererPid();
    ASSERT_TRUE(pid);
    for (int i = 0; i < displays; ++i) addDisplay(QString(QChar('A' + i)));
    ASSERT_EQ(displayIds().size(), static_cast<std::size_t>(displays));
    ASSERT_EQ(virtualMonitorsOnTheServer(), static_cast<std::size_t>(displays));

    MainAppState state(*h.services, window);
    EXPECT_TRUE(window.preventClose);
    // Destroying the window is the last step: renderer and displays are gone
    // by then (the displays asked of the X server itself), the renderer's
    // process ended and reaped, as the event loop ends with the window.
    std::optional<std::size_t> displaysAtDestroy;
    bool rendererStoppedAtDestroy = false;
    std::optional<std::size_t> renderersAtDestroy;
    window.onDestroy = [&] {
      displaysAtDestroy = virtualMonitorsOnTheServer();
      rendererStoppedAtDestroy = !h.services->ziVivaz.currentRendererPid();
      renderersAtDestroy = h.services->ziVivaz.liveRendererCount();
    };
    window.requestClose();
    ASSERT_TRUE(h.settle([&] { return window.destroyed; }));
    EXPECT_EQ(displaysAtDestroy, 0u);
    EXPECT_TRUE(rendererStoppedAtDestroy);
    EXPECT_EQ(renderersAtDestroy, 0u);
    EXPECT_NE(::kill(static_cast<pid_t>(*pid), 0), 0);  // gone, and reaped
    EXPECT_TRUE(displayIds().empty());
    ASSERT_EQ(h.ui.indicators.size(), 1u);
    EXPECT_TRUE(h.ui.indicators[0]->isClosed());
    EXPECT_EQ(record, (QStringList{"preventClose on", "destroy"}));
  }

  Harness h;
  QStringList record;
  RecordingWindow window{record};
};

TEST_F(Closing, TheRendererStopsAndTheVirtualDisplaysGoBeforeTheWindow) {
  closeWhileTheRendererRuns(2);
}

// Nothing to remove: the renderer's end is all there is to wait for.
TEST_F(Closing, WithoutVirtualDisplaysTheRendererHasEndedBeforeTheWindowGoes) {
  closeWhileTheRendererRuns(0);
}

TEST_F(Closing, WithoutVirtualDisplaysTheIndicatorStillOpensAndCloses) {
  MainAppState state(*h.services, window);
  LogTail log;
  auto before = h.clock.elapsed();
  window.requestClose();
  ASSERT_TRUE(h.settle([&] { return window.destroyed; }));
  EXPECT_LT(h.clock.elapsed() - before, 1s);  // nothing to remove, nothing to wait for
  ASSERT_EQ(h.ui.indicators.size(), 1u);
  EXPECT_TRUE(h.ui.indicators[0]->isClosed());
  EXPECT_FALSE(log.contains("Error cleaning up virtual displays"));

  // With prevent-close off the request is not the state's to handle.
  record.clear();
  window.destroyed = false;
  window.preventClose = false;
  (void)h.await(state.onWindowClose());
  EXPECT_FALSE(window.destroyed);
  EXPECT_EQ(h.ui.indicators.size(), 1u);
}

}  // namespace
}  // namespace kx::app
