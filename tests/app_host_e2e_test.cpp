// The real `kelmoxr` with the real control application, native services
// library and (scripted) renderer beside it, under Xvfb: the start in its
// window, links handed over by a second launch, a renderer left from an
// earlier run, the renderer link (a hotkey pressed through XTest, a display
// the renderer asks for) and closing, all seen from outside: the X server,
// the socket, the files the application writes. Closing while the real
// renderer, started by the control application, runs. And the user's way
// through the screens, clicked through XTest: the permission gate, the app
// information, home, "Try Without Glasses", the dashboard, the settings,
// and the WebXR browser opened from the dashboard.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "app_host_harness.hpp"
#include "platform_x11/properties.hpp"
#include "platform_x11/test_client.hpp"
#include "platform_monitors/monitors.hpp"
#include "support/x11_desktop.hpp"
#include "support/xorg_desktop.hpp"
#include "tarvel_net_client.hpp"

namespace kx::host::test {
namespace {

using platform::x11::testing::TestClient;
namespace xt = platform::x11_test;
namespace xo = platform::xorg_test;

class AppHost : public ::testing::Test {
 protected:
  void SetUp() override { xt::prepare_desktop(xt::test_display(), 1920, 1080); }
};

TEST_F(AppHost, StartsInItsWindowAndTakesOverLinksOfLaterLaunches) {
  TestClient x;
  Product product;
  HostProcess first(product.inst(), {"kelmoxr://steamvr"}, product.env());
  std::optional<Geometry> window;
  ASSERT_TRUE(waitUntil([&] { return (window = hostWindow(x, first.pid())).has_value(); }, 120s)) << first.err();
  EXPECT_EQ(window->x, 10);
  EXPECT_EQ(window->y, 10);
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 720);

  // The control application runs: its log, its socket, its settings, the
  // URL scheme's desktop entry.
  ASSERT_TRUE(product.waitForLog("ArSocket: Server started")) << product.logText() << first.err();
  EXPECT_TRUE(fs::exists(product.socket()));
  EXPECT_NE(product.logText().find("Refreshed Available Monitors: "), std::string::npos);
  EXPECT_TRUE(waitUntil([&] {
    Json settings = Json::parse(readFile(product.settings()), nullptr, false);
    return settings.is_object() && settings.value("should_review_times_launched", 0) == 1;
  }));
  EXPECT_TRUE(fs::exists(product.root() / "data" / "applications" / "kelmoxr.desktop"));
  EXPECT_EQ(product.logText().find("Cannot show the tray icon"), std::string::npos) << product.logText();
  // The link it was started with, after the first frame.
  EXPECT_TRUE(product.waitForLog("AppDeepLink: kelmoxr://steamvr"));
  EXPECT_TRUE(product.waitForLog("Starting SteamVR"));

  // A second launch hands its link over and ends at once.
  HostProcess second(product.inst(), {"kelmoxr://webxr"}, product.env());
  EXPECT_EQ(second.waitExit(), 0) << second.err();
  EXPECT_TRUE(product.waitForLog("AppDeepLink: kelmoxr://webxr")) << product.logText();
  EXPECT_TRUE(first.running());
}

TEST_F(AppHost, ARendererOfAnEarlierRunIsStoppedBeforeTheWindowShows) {
  TestClient x;
  Product product;
  // The scripted renderer runs until it is killed.
  pid_t stale = -1;
  std::string path = product.renderer().string();
  char* argv[] = {path.data(), nullptr};
  // Its output goes nowhere: a renderer left behind by a failed case must
  // not hold the test's output open.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&stale, path.c_str(), &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  ASSERT_EQ(spawned, 0);
  std::cerr << "fake renderer " << stale << "\n";
  // Gone with the case however it ends.
  struct KillAtEnd {
    pid_t pid;
    ~KillAtEnd() {
      if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } killAtEnd{stale};
  product.store({{"rendererProcessId", stale}});

  HostProcess host(product.inst(), {}, product.env());
  // The log is written line by line as it goes: when the window is there,
  // the renderer has been dealt with already.
  std::string logWhenShown;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (!hostWindow(x, host.pid())) return false;
        logWhenShown = product.logText();
        return true;
      },
      60s))
      << host.err() << product.logText();
  EXPECT_NE(logWhenShown.find("Killing stale ZiVivaz process: " + std::to_string(stale)), std::string::npos)
      << logWhenShown;
  int status = 0;
  ASSERT_TRUE(waitUntil([&] { return ::waitpid(stale, &status, WNOHANG) == stale; }, 10s));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST_F(AppHost, TheRendererLinkCarriesHotkeysAndDisplaysAndClosingCleansUp) {
  TestClient x;
  Product product;
  // Control+F7 recenters.
  product.store({{"hotkey_recenter", R"({"identifier":"r","key":{"keyId":65476},"modifiers":["control"],"scope":"system"})"}});
  HostProcess host(product.inst(), {}, product.env());
  std::optional<Geometry> window;
  ASSERT_TRUE(waitUntil([&] { return (window = hostWindow(x, host.pid())).has_value(); }, 120s)) << host.err();
  ASSERT_TRUE(product.waitForLog("ArSocket: Server started")) << product.logText();
  ASSERT_TRUE(product.waitForLog("Registering hotkey: HotKeyAction.recenter - control+F7")) << product.logText();

  RendererClient renderer(product.socket());
  ASSERT_TRUE(renderer.connected());
  // Without chosen glasses the application stops a renderer that connects;
  // that tells the connection has arrived.
  ASSERT_TRUE(product.waitForLog("Stopping ZiVivaz: SelectedMonitor: false, SelectedDevice: false")) << product.logText();

  // A hotkey pressed anywhere on the desktop reaches the renderer.
  key(x, XK_Control_L, true);
  key(x, XK_F7, true);
  key(x, XK_F7, false);
  key(x, XK_Control_L, false);
  auto action = renderer.waitForLine("HotKeyAction");
  ASSERT_TRUE(action) << product.logText();
  EXPECT_EQ(*action, R"({"HotKeyAction":"Recenter"})");

  // The renderer asks for a display: a real one appears, cut to whole pixels,
  // and the renderer is told to show it.
  renderer.send(R"({"AddDisplay":[1280.7,720.2]})");
  auto activate = renderer.waitForLine("\"Activate\"");
  ASSERT_TRUE(activate) << product.logText();
  auto displays = xt::virtual_display_monitors(xt::test_display());
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].width, 1280);
  EXPECT_EQ(displays[0].height, 720);
  EXPECT_NE(displays[0].name.find("Virtual Desktop 1"), std::string::npos) << displays[0].name;

  // Closing removes the display, then the program ends.
  requestClose(x, window->window);
  EXPECT_EQ(host.waitExit(60s), 0) << host.err();
  EXPECT_TRUE(xt::virtual_display_monitors(xt::test_display()).empty());
}

/// State and parent of a process as /proc shows them ('R', 'S', 'Z' ...),
/// none once it is gone.
struct ProcState {
  char state = '?';
  pid_t parent = 0;
};
std::optional<ProcState> procState(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcState s;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &s.state, &s.parent) != 2) return std::nullopt;
  return s;
}

/// Makes this process the one that adopts what its children leave behind
/// when they end, for as long as it lives: an orphaned or unreaped
/// grandchild then shows up here instead of vanishing into init.
class AdoptOrphans {
 public:
  AdoptOrphans() { ok_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
  ~AdoptOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST_F(AppHost, ClosingTheWindowStopsTheRealRendererTheApplicationStarted) {
  AdoptOrphans adopt;
  ASSERT_TRUE(adopt.ok());
  TestClient x;
  Product product(true, WithRenderer::real);
  // A remote pose source that stays silent, and a port for the poses.
  auto source = tarvel::test::udp_socket();
  auto poses = tarvel::test::udp_socket();
  auto env = product.env();
  env["KX_TEST_POSE_SOURCE"] = "127.0.0.1:" + std::to_string(tarvel::test::bound_port(source.fd()));
  env["KX_TEST_POSE_PORT"] = std::to_string(tarvel::test::bound_port(poses.fd()));
  HostProcess host(product.inst(), {}, env);
  std::optional<Geometry> window;
  ASSERT_TRUE(waitUntil([&] { return (window = hostWindow(x, host.pid())).has_value(); }, 120s)) << host.err();

  // The renderer runs as the application's child and is linked to it.
  const std::string started = "ZiVivazProcess id: ";
  ASSERT_TRUE(product.waitForLog(started)) << product.logText();
  const std::string log = product.logText();
  const pid_t renderer = std::atoi(log.c_str() + log.find(started) + started.size());
  ASSERT_GT(renderer, 0);
  ASSERT_TRUE(product.waitForLog("Successfully connected to UI socket.")) << product.logText();
  auto before = procState(renderer);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->parent, host.pid());
  EXPECT_EQ(fs::canonical("/proc/" + std::to_string(renderer) + "/exe"),
            fs::canonical(fs::path(KX_APP_BINARIES_DIR) / "tarvel"));
  EXPECT_TRUE(xt::virtual_display_monitors(xt::test_display()).empty());

  requestClose(x, window->window);
  EXPECT_EQ(host.waitExit(20s), 0) << host.err() << product.logText();

  // kelmoxr has ended: whatever it left of its renderer is this process's
  // now, alive (an orphan) or dead and unreaped (a zombie).
  auto left = procState(renderer);
  EXPECT_FALSE(left) << "the renderer is left " << (left && left->state == 'Z' ? "unreaped" : "running")
                     << " (state " << (left ? left->state : '?') << ")\n"
                     << product.logText();
  if (left) {
    ::kill(renderer, SIGKILL);
    ::waitpid(renderer, nullptr, 0);
  }
  EXPECT_TRUE(xt::virtual_display_monitors(xt::test_display()).empty());
}

TEST_F(AppHost, AStartThatFailsEndsWithAnErrorAndNoWindow) {
  TestClient x;
  Product product(false);  // no native services library
  HostProcess host(product.inst(), {}, product.env());
  // Looked for as long as the process lives (ended, it has no windows).
  bool windowShown = false;
  waitUntil(
      [&] {
        windowShown = windowShown || hostWindow(x, host.pid()).has_value();
        return !host.running();
      },
      60s);
  EXPECT_EQ(host.waitExit(), 1);
  EXPECT_NE(host.err().find("KelmoXR could not start"), std::string::npos) << host.err();
  EXPECT_NE(host.err().find("libkelmoxr_native.so"), std::string::npos) << host.err();
  EXPECT_FALSE(windowShown);
}

TEST_F(AppHost, TheUsersWayFromThePermissionGateToTheSettingsAndBack) {
  TestClient x;
  Product product;
  // The USB udev rules are not installed yet.
  HostProcess host(product.inst(), {}, product.walkEnv(false));
  ASSERT_TRUE(waitUntil([&] { return hostWindow(x, host.pid()).has_value(); }, 120s)) << host.err();

  UiWalk walk(x, product);

  // Missing USB rules do not hold the gate (XTest is there, so nothing
  // does): the first run goes through to the app information.
  ASSERT_TRUE(walk.waitFor("AppInfoView", 1, "Continue"));
  EXPECT_TRUE(waitUntil([&] {
    Json settings = Json::parse(readFile(product.settings()), nullptr, false);
    return settings.is_object() && settings.value("isFirstTime", true) == false;
  })) << readFile(product.settings());

  // Home without glasses, then the virtual glasses' dashboard: no game mode.
  walk.press("Continue");
  ASSERT_TRUE(walk.waitFor("HomeView", 1, "Try Without Glasses"));
  EXPECT_TRUE(walk.shown.buttons.contains("Refresh")) << walk.shown.line;  // the no-glasses panel
  EXPECT_TRUE(walk.shown.buttons.contains("Install/Update USB Udev Rules")) << walk.shown.line;
  walk.press("Try Without Glasses");
  ASSERT_TRUE(walk.waitFor("Dashboard", 1, "Disconnect"));
  EXPECT_TRUE(walk.shown.buttons.contains("WebXR Browser")) << walk.shown.line;
  EXPECT_TRUE(walk.shown.buttons.contains("Immersive Environment")) << walk.shown.line;
  EXPECT_FALSE(walk.shown.buttons.contains("Game Mode")) << walk.shown.line;

  // Disconnecting goes home; the settings open above it and close again.
  walk.press("Disconnect");
  ASSERT_TRUE(walk.waitFor("HomeView", 1, "Settings"));
  EXPECT_TRUE(product.waitForLog("Disconnecting Device ")) << product.logText();
  walk.press("Settings");
  ASSERT_TRUE(walk.waitFor("SettingsView", 2, "Back"));
  walk.press("Back");
  ASSERT_TRUE(walk.waitFor("HomeView", 1, "Try Without Glasses"));
  EXPECT_TRUE(walk.shown.dialogs.empty()) << walk.shown.line;

  closeHost(x, host);
}

TEST_F(AppHost, TheDashboardsWebxrCardOpensTheBrowserAndItsCloseButtonLeavesIt) {
  TestClient x;
  Product product;
  product.store({{"isFirstTime", false}});
  HostProcess host(product.inst(), {}, product.walkEnv(true));
  ASSERT_TRUE(waitUntil([&] { return hostWindow(x, host.pid()).has_value(); }, 120s)) << host.err();

  UiWalk walk(x, product);

  ASSERT_TRUE(walk.waitFor("HomeView", 1, "Try Without Glasses"));
  walk.press("Try Without Glasses");
  ASSERT_TRUE(walk.waitFor("Dashboard", 1, "WebXR Browser"));
  walk.press("WebXR Browser");
  // The browser above the dashboard: its toolbar, and its web views' data
  // in the user's data folder.
  const std::string closeWebxr = "\u2715";
  ASSERT_TRUE(walk.waitFor("WebXRView", 2, closeWebxr));
  EXPECT_TRUE(walk.shown.buttons.contains("\u00d7")) << walk.shown.line;  // the first tab's close button
  EXPECT_TRUE(fs::is_directory(product.root() / "data" / "kelmoxr" / "webview2")) << walk.shown.line;
  EXPECT_EQ(product.logText().find("No screen registered as webxr-view"), std::string::npos);

  walk.press(closeWebxr);
  ASSERT_TRUE(walk.waitFor("Dashboard", 1, "WebXR Browser"));
  closeHost(x, host);
}

// --- on a real Xorg with free outputs (app_host_xorg_e2e_tests) ------------------------

/// Virtual displays that drive outputs of Xorg's dummy driver; skipped on
/// other servers (the same program runs under Xvfb too).
class AppHostOnXorg : public ::testing::Test {
 protected:
  void SetUp() override {
    bool dummy = false;
    for (const auto& o : xo::outputs(xt::test_display())) dummy = dummy || o.name == "DUMMY0";
    if (!dummy) GTEST_SKIP() << "needs Xorg with the dummy video driver (scripts/xorg-run)";
    xo::reset_desktop(xt::test_display());
  }
  void TearDown() override {
    if (IsSkipped()) return;
    (void)platform::RandrMonitors().remove_all();
    xo::reset_desktop(xt::test_display());
  }

  /// Starts the program in `product`; a renderer of the test's connects and
  /// asks for a 1280 x 720 display, which the application tells it to show.
  std::unique_ptr<HostProcess> startWithDisplay(const Product& product, std::unique_ptr<RendererClient>& renderer) {
    TestClient x;
    auto host = std::make_unique<HostProcess>(product.inst(), std::vector<std::string>{}, product.env());
    EXPECT_TRUE(waitUntil([&] { return hostWindow(x, host->pid()).has_value(); }, 120s)) << host->err();
    EXPECT_TRUE(product.waitForLog("ArSocket: Server started")) << product.logText();
    renderer = std::make_unique<RendererClient>(product.socket());
    EXPECT_TRUE(renderer->connected());
    EXPECT_TRUE(product.waitForLog("Stopping ZiVivaz: SelectedMonitor: false, SelectedDevice: false"))
        << product.logText();
    renderer->send(R"({"AddDisplay":[1280.0,720.0]})");
    EXPECT_TRUE(renderer->waitForLine("\"Activate\"", 60s)) << product.logText();
    return host;
  }

  /// Our monitors, and the outputs other than DUMMY0 that show a picture.
  static std::size_t monitorsLeft() { return xt::virtual_display_monitors(xt::test_display()).size(); }
  static std::size_t outputsOn() {
    std::size_t n = 0;
    for (const auto& o : xo::outputs(xt::test_display())) n += o.name != "DUMMY0" && o.crtc != None;
    return n;
  }
};

TEST_F(AppHostOnXorg, ATermSignalRunsTheCloseSequenceAndLeavesNoDisplayBehind) {
  Product product;
  std::unique_ptr<RendererClient> renderer;
  auto host = startWithDisplay(product, renderer);
  ASSERT_EQ(monitorsLeft(), 1u);
  ASSERT_EQ(xt::virtual_display_monitors(xt::test_display())[0].outputs.size(), 1u);
  ASSERT_EQ(outputsOn(), 1u);

  host->signal(SIGTERM);
  EXPECT_EQ(host->waitExit(60s), 0) << host->err();
  EXPECT_EQ(monitorsLeft(), 0u);
  EXPECT_EQ(outputsOn(), 0u);
  EXPECT_EQ(xt::screen_size(xt::test_display()), (xt::Size{1920, 1080}));
}

TEST_F(AppHostOnXorg, ADisplayLeftByAKilledRunIsRemovedAtTheNextStart) {
  Product product;
  {
    std::unique_ptr<RendererClient> renderer;
    auto killed = startWithDisplay(product, renderer);
    killed->signal(SIGKILL);
    killed->waitExit(30s);
  }
  ASSERT_EQ(monitorsLeft(), 1u);
  ASSERT_EQ(outputsOn(), 1u);

  TestClient x;
  HostProcess next(product.inst(), {}, product.env());
  EXPECT_TRUE(waitUntil([&] { return monitorsLeft() == 0 && outputsOn() == 0; }, 120s)) << next.err();
  EXPECT_EQ(xt::screen_size(xt::test_display()), (xt::Size{1920, 1080}));
  EXPECT_TRUE(waitUntil([&] { return hostWindow(x, next.pid()).has_value(); }, 120s)) << next.err();
}

// Takes every free output for the rest of the server's life: runs last.
TEST_F(AppHostOnXorg, WithoutAFreeOutputTheUserIsToldThePointerCannotEnterTheNewDisplay) {
  xo::take_every_free_output(xt::test_display());
  Product product;
  std::unique_ptr<RendererClient> renderer;
  auto host = startWithDisplay(product, renderer);
  ASSERT_EQ(monitorsLeft(), 1u);
  EXPECT_TRUE(xt::virtual_display_monitors(xt::test_display())[0].outputs.empty());
  // In the renderer, and in the application's log beside its notice.
  auto popup = renderer->waitForLine("ShowPopup", 60s);
  ASSERT_TRUE(popup) << product.logText();
  EXPECT_NE(popup->find("the pointer cannot enter it"), std::string::npos) << *popup;
  EXPECT_TRUE(product.waitForLog("the pointer cannot enter it")) << product.logText();
}

}  // namespace
}  // namespace kx::host::test
