// End-to-end: the real `tarvel` binary in workspace mode on the test's X
// server. The desktop has two monitors: the server's output (1280 x 720 at
// the origin) and, right of it, a 1920 x 1080 virtual display (a RandR
// monitor over screen area) that stands for the glasses. The renderer opens
// "KelmoXR ZiVivaz" centred and always on top on the monitor the start
// record names, turns it borderless full screen on it, draws its immersive
// environment, answers the control application's request to bring the
// pointer over, and ends with success when the window is closed; with
// OpenGL (the default) and with Vulkan (`--use-vulkan`, under the validation
// layer). Window state is read back from the X server, progress from the
// process's output.

#include <gtest/gtest.h>

#include <fstream>

#include "base/wait_until.hpp"
#include "common_qor/cli_args.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/monitor_handler.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_socket/unix_socket.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include "support/x11_desktop.hpp"
#include "x11_probe.hpp"

using namespace std::chrono_literals;
using namespace tarvel::test;
namespace cq = kx::common_qor;

namespace {

constexpr const char* kTitle = "KelmoXR ZiVivaz";

using Rect = kx::engine::test::X11Probe::Rect;

/// The test's own connection to the X server: the probe's readings, and it
/// follows the top-level windows as they are created and configured (the
/// moves of a window arrive in the order they happened).
class XServer : public kx::engine::test::X11Probe {
 public:
  XServer() : X11Probe(kx::platform::x11_test::test_display()) {
    XSelectInput(display(), DefaultRootWindow(display()), SubstructureNotifyMask);
    XSync(display(), False);
  }

  /// Takes the events that arrived: the geometries each top-level window
  /// had, in order.
  void pump() {
    while (XPending(display()) > 0) {
      XEvent ev;
      XNextEvent(display(), &ev);
      if (ev.type == CreateNotify) {
        const auto& c = ev.xcreatewindow;
        moves_[c.window].push_back(rect(c.x, c.y, c.width, c.height));
      } else if (ev.type == ConfigureNotify) {
        const auto& c = ev.xconfigure;
        if (c.event == DefaultRootWindow(display())) moves_[c.window].push_back(rect(c.x, c.y, c.width, c.height));
      }
    }
  }
  std::vector<Rect> moves(::Window w) {
    pump();
    return moves_[w];
  }

  /// Moves the pointer and gives the keyboard focus to no window.
  void move_pointer_and_drop_focus(int x, int y) {
    XWarpPointer(display(), 0, DefaultRootWindow(display()), 0, 0, 0, 0, x, y);
    XSetInputFocus(display(), 0, RevertToNone, CurrentTime);
    XSync(display(), False);
  }

 private:
  static Rect rect(int x, int y, int width, int height) {
    return {x, y, static_cast<unsigned>(width), static_cast<unsigned>(height)};
  }

  std::map<::Window, std::vector<Rect>> moves_;
};

template <class F>
bool eventually(F done, std::chrono::seconds limit = 60s) { return kx::wait_until(std::move(done), limit, 20ms); }

/// Two monitors side by side, and a private storage and runtime folder.
class Workspace : public ::testing::Test {
 protected:
  void SetUp() override {
    kx::platform::x11_test::prepare_desktop(kx::platform::x11_test::test_display(), 1280, 720);
    auto added = monitors_.add({1920, 1080, 60, "Glasses"});
    ASSERT_TRUE(added) << added.error();
    glasses_ = *added;
    ASSERT_EQ(glasses_.x, 1280);
    std::filesystem::create_directories(dir_.path / "cfg" / "kelmo_xr" / "storage");
    std::filesystem::create_directories(dir_.path / "run");
    std::filesystem::permissions(dir_.path / "run", std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    kx::platform::x11_test::prepare_desktop(kx::platform::x11_test::test_display(), 1280, 720);
  }

  std::filesystem::path storage() const { return dir_.path / "cfg" / "kelmo_xr" / "storage"; }
  std::unique_ptr<TarvelProcess> start(const cq::CliArgs& cli, std::vector<std::string> extra = {},
                                       std::map<std::string, std::string> env = {}) {
    // A free port for the remote pose source the bridge listens on (no USB
    // glasses here).
    const std::uint16_t remote_port = bound_port(udp_socket().fd());
    std::vector<std::string> args{"--ar-device-type",
                                  R"({"Remote":"127.0.0.1:)" + std::to_string(remote_port) + R"("})",
                                  "--json", kx::json::to_string(cli)};
    args.insert(args.end(), extra.begin(), extra.end());
    env["XDG_CONFIG_HOME"] = (dir_.path / "cfg").string();
    env["XDG_RUNTIME_DIR"] = (dir_.path / "run").string();
    env["KX_VULKAN_VALIDATION"] = "1";
    return std::make_unique<TarvelProcess>(args, env);
  }

  TempDir dir_;
  kx::platform::RandrMonitors monitors_;
  kx::platform::MonitorInfo glasses_;
};

struct Backend {
  const char* name;
  std::vector<std::string> args;
  const char* banner;
};
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

class WorkspaceOnBackend : public Workspace, public ::testing::WithParamInterface<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, WorkspaceOnBackend,
                         ::testing::Values(Backend{"OpenGl", {}, "Backends: Some(GL)\n"},
                                           Backend{"Vulkan", {"--use-vulkan", "true"}, "Backends: Some(VULKAN)\n"}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

TEST_P(WorkspaceOnBackend, OpensCentredOnTopOnTheGlassesThenBorderlessDrawsItsEnvironmentAndEndsWhenClosed) {
  // The environment was placed before so that it fills the view: a red
  // square of 10 x 10 right in front of the camera.
  {
    std::ofstream scene(storage() / "immersive_scene.json");
    scene << R"({"room": {"translation": [-5.0, 0.0, 0.0], "rotation": [0.0, 0.0, 0.0, 1.0], "scale": [10.0, 10.0, 10.0]}})";
  }
  cq::CliArgs cli;
  cli.monitor = cq::rendering_window_of(glasses_);
  cli.immersive_assets = {{"room", TARVEL_TEST_SCENE}};
  XServer x;
  auto tarvel = start(cli, GetParam().args);
  ::Window window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find(kTitle)) != 0; })) << tarvel->out() << tarvel->err();

  // Borderless full screen on the glasses' monitor, always on top.
  const Rect glasses{1280, 0, 1920, 1080};
  ASSERT_TRUE(eventually([&] { return x.bounds(window) == glasses; })) << x.bounds(window);
  EXPECT_FALSE(x.decorated(window));
  // The states may follow the geometry by a moment.
  EXPECT_TRUE(eventually([&] { return x.has_state(window, "_NET_WM_STATE_FULLSCREEN"); }));
  EXPECT_TRUE(eventually([&] { return x.has_state(window, "_NET_WM_STATE_ABOVE"); }));
  // Before that it stood centred on that monitor at the default size.
  const auto moves = x.moves(window);
  const auto centred = std::find(moves.begin(), moves.end(), Rect{1600, 180, 1280, 720});
  ASSERT_NE(centred, moves.end()) << ::testing::PrintToString(moves);
  EXPECT_NE(std::find(centred, moves.end(), glasses), moves.end());

  // What it printed, in order.
  ASSERT_TRUE(tarvel->wait_for_output("Pipelines is ready\n", 60s)) << tarvel->out() << tarvel->err();
  const std::string out = tarvel->out();
  const std::vector<std::string> lines{"Parsed CLI Args: CliArgs { monitor: Some(RenderingWindow { id: " +
                                           std::to_string(glasses_.id),
                                       GetParam().banner,
                                       "Selected Monitor: KELMOXR-VIRTUAL-",
                                       "Adding immersive asset: ImmersiveAsset { name: \"room\"",
                                       "Setting borderless (frame: ",
                                       ", pipelines ready: true)\n",
                                       "Pipelines is ready\n"};
  std::size_t at = 0;
  for (const auto& line : lines) {
    const auto found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << out;
    at = found + line.size();
  }
  EXPECT_EQ(out.find("No monitor from arg"), std::string::npos);

  // With the loading overlay gone, the environment fills the window.
  // (Left of the first screen, which covers the middle 84.6 % of the view.)
  EXPECT_TRUE(eventually([&] { return x.pixel(window, 60, 540) == 0xFF0000UL; }))
      << std::hex << x.pixel(window, 60, 540).value_or(0xFFFFFFFF);

  x.request_close(window);
  EXPECT_EQ(tarvel->finish(30s), std::optional<int>(0));
  EXPECT_EQ(tarvel->err().find("panicked"), std::string::npos) << tarvel->err();
  EXPECT_EQ(tarvel->err().find("ERROR engine"), std::string::npos) << tarvel->err();
}

/// The frames the renderer logged as drawn ("engine::render: frame N drawn").
std::size_t frames_drawn(const std::string& log) {
  std::size_t n = 0;
  for (auto at = log.find(" engine::render: frame "); at != std::string::npos;
       at = log.find(" engine::render: frame ", at + 1)) {
    ++n;
  }
  return n;
}

// A still workspace: the glasses at rest (a remote source that sends
// nothing) and a still window on a screen. Once its notices are gone and
// the renderer has come to rest, it draws no more frames.
TEST_F(Workspace, AStillWorkspaceDrawsNoFramesOnceAtRest) {
  XServer x;
  // The window shown on the screen, on the server's output.
  ::Display* dpy = x.display();
  const ::Window still = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 100, 100, 400, 300, 0, 0, 0x00FF00);
  XStoreName(dpy, still, "kx still window");
  XMapRaised(dpy, still);
  XSync(dpy, False);
  cq::RenderingWindow shown;
  shown.name = "kx still window";
  shown.friendly_name = shown.name;
  shown.x = 100;
  shown.y = 100;
  shown.width = 400;
  shown.height = 300;
  shown.window_type = cq::rendering_window_type::PickedTarget{true};
  cq::CliArgs cli;
  cli.monitor = cq::rendering_window_of(glasses_);
  cli.initial_rendering_monitors = {shown};
  auto tarvel = start(cli, {}, {{"KELMOXR_LOG", "info,engine::render=debug"}});
  ASSERT_TRUE(eventually([&] { return tarvel->err().find("GPU capture stream active (400×300)") != std::string::npos; }))
      << tarvel->out() << tarvel->err();
  ASSERT_TRUE(tarvel->wait_for_output("Pipelines is ready\n", 60s)) << tarvel->out() << tarvel->err();
  ASSERT_GT(frames_drawn(tarvel->err()), 0u) << tarvel->err();

  // At rest: nothing drawn for longer than its notices show (two of the
  // same text, 2 s each, look the same).
  std::size_t drawn = frames_drawn(tarvel->err());
  auto last_drawn = std::chrono::steady_clock::now();
  ASSERT_TRUE(kx::wait_until(
      [&] {
        if (const std::size_t now = frames_drawn(tarvel->err()); now != drawn) {
          drawn = now;
          last_drawn = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - last_drawn >= 4500ms;
      },
      60s, 50ms))
      << drawn << " frames drawn, still drawing\n"
      << tarvel->out();
  // Three more seconds: no frame. (A renderer that draws whatever comes
  // draws a frame per refresh.)
  EXPECT_FALSE(kx::wait_until([&] { return frames_drawn(tarvel->err()) != drawn; }, 3s, 50ms)) << tarvel->err();

  x.request_close(x.find(kTitle));
  EXPECT_EQ(tarvel->finish(30s), std::optional<int>(0)) << tarvel->err();
  XDestroyWindow(dpy, still);
  XSync(dpy, False);
}

TEST_F(Workspace, ARequestedDisplayThatNoMonitorShowsOpensNoWindow) {
  cq::CliArgs cli;
  cli.monitor = cq::rendering_window_of(glasses_);
  cli.monitor->id = 4242;  // a display that is not there
  XServer x;
  auto tarvel = start(cli);
  ASSERT_TRUE(eventually([&] { return tarvel->err().find("No monitor found") != std::string::npos; }))
      << tarvel->out() << tarvel->err();
  EXPECT_EQ(x.find(kTitle), 0u);
  EXPECT_EQ(tarvel->out().find("Selected Monitor"), std::string::npos);
  // Still running, and it ends in order on a console signal.
  ASSERT_TRUE(tarvel->wait_signal_handlers());
  tarvel->signal(SIGTERM);
  EXPECT_EQ(tarvel->finish(30s), std::optional<int>(0));
}

TEST_F(Workspace, WithoutARequestedMonitorTheFirstOneIsUsedAndTheControlApplicationCanBringThePointerOver) {
  // The control application's end of the UI link.
  auto listener = kx::platform::UnixListener::bind((dir_.path / "run" / "kelmoxr.sock").string());
  ASSERT_TRUE(listener) << listener.error();
  XServer x;
  auto tarvel = start(cq::CliArgs{}, {"--show-debug-grid", "--connect-ui"});
  ::Window window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find(kTitle)) != 0; })) << tarvel->out() << tarvel->err();
  EXPECT_TRUE(eventually([&] { return x.bounds(window) == Rect{0, 0, 1280, 720}; })) << x.bounds(window);
  EXPECT_TRUE(tarvel->wait_for_output("No monitor from arg, using first monitor\nSelected Monitor: screen\n"))
      << tarvel->out();

  // The pointer lands in the middle of the window, which gets the focus.
  // (The pointer stays on the server's output, so this is the window on it.)
  x.move_pointer_and_drop_focus(10, 10);
  ASSERT_NE(x.input_focus(), window);
  auto accepted = listener->accept(60s);
  ASSERT_TRUE(accepted && accepted->has_value()) << tarvel->out();
  kx::platform::UnixStream link = std::move(**accepted);
  ASSERT_TRUE(link.send_all("\"MoveMouseToZiVivaz\"\n"));
  EXPECT_TRUE(eventually([&] { return x.pointer_in(window) == std::pair{640, 360}; }))
      << x.pointer_in(window).first << "," << x.pointer_in(window).second;
  EXPECT_TRUE(eventually([&] { return x.input_focus() == window; }));
  x.request_close(window);
  EXPECT_EQ(tarvel->finish(30s), std::optional<int>(0));
}

// No Vulkan driver: the renderer says so and ends with the fatal status,
// not a signal.
TEST_F(Workspace, WithoutAVulkanDriverEndsWithAClearError) {
  auto tarvel = start(cq::CliArgs{}, {"--use-vulkan", "true"},
                      {{"VK_DRIVER_FILES", (dir_.path / "no_driver.json").string()},
                       {"VK_ICD_FILENAMES", (dir_.path / "no_driver.json").string()}});
  EXPECT_EQ(tarvel->finish(60s), std::optional<int>(101)) << tarvel->err();
  EXPECT_NE(tarvel->err().find("the render back end cannot start: no Vulkan driver can start"), std::string::npos)
      << tarvel->err();
}

}  // namespace
