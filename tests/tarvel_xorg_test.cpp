// End-to-end: the real `tarvel` binary on a real Xorg (dummy video driver,
// scripts/xorg-run), which keeps the pointer on the pictures its CRTCs scan
// out, as a desktop with real monitors does:
// - a click on the screen of a virtual display that drives a free output
//   moves the pointer onto a test window placed on that display;
// - the display sync moves the monitors to follow the screens and the
//   renderer's window stays on its monitor: where that monitor may stay, it
//   stays; where it must move, the window moves with it;
// - without a free output, a click on the display's screen says that the
//   pointer cannot enter it instead of pretending (this case takes every
//   free output of the server, so it runs last).
// Windows are measured and the pointer read through the X11 probe, monitors
// read with XRRGetMonitors.

#include <gtest/gtest.h>

#include "common_qor/cli_args.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/monitor_handler.hpp"
#include "ipc_messages/messages.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_socket/unix_socket.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include "support/xorg_desktop.hpp"
#include "x11_probe.hpp"

#include "base/wait_until.hpp"

using namespace std::chrono_literals;
using namespace tarvel::test;
namespace cq = kx::common_qor;
namespace xo = kx::platform::xorg_test;

namespace {

constexpr const char* kTitle = "KelmoXR ZiVivaz";

template <class F>
bool eventually(F done, std::chrono::seconds limit = 60s) {
  return kx::wait_until(std::move(done), limit, 20ms);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

Display* dpy() { return xo::test_display(); }

using Rect = kx::engine::test::X11Probe::Rect;

/// Windows and the pointer as the server has them.
kx::engine::test::X11Probe& probe() {
  static kx::engine::test::X11Probe p(dpy());
  return p;
}

/// The rectangle of the RandR monitor that shows the output, by
/// XRRGetMonitors.
std::optional<Rect> monitor_of_output(const std::string& output) {
  const RROutput id = xo::output_named(dpy(), output).id;
  for (const auto& m : xo::server_monitors(dpy()))
    for (RROutput o : m.outputs)
      if (o == id)
        return Rect{m.x, m.y, static_cast<unsigned>(m.width), static_cast<unsigned>(m.height)};
  return std::nullopt;
}

/// Moves the output's picture to (x, y), growing the screen when needed.
void place_output(const std::string& output, int x, int y) {
  const xo::Output o = xo::output_named(dpy(), output);
  const auto now = xo::crtc_rect(dpy(), o.crtc);
  ASSERT_TRUE(now) << output;
  xo::show_on_output(dpy(), output, now->width, now->height, x, y);
}

/// Clicks the left button at a desktop point through XTest, as a user: the
/// pointer arrives from a little way off, so that the window under it sees
/// it move there even when it was there already.
void click_at(int x, int y) {
  probe().move_pointer(x - 20, y - 20);
  XSync(dpy(), False);
  std::this_thread::sleep_for(50ms);
  probe().move_pointer(x, y);
  XSync(dpy(), False);
  std::this_thread::sleep_for(100ms);  // a pointer at rest before the press, as a hand gives it
  probe().button(1, true);
  XSync(dpy(), False);
  std::this_thread::sleep_for(50ms);
  probe().button(1, false);
  XSync(dpy(), False);
}

/// A plain window over a rectangle of the desktop, above everything, that
/// reports the pointer's arrival.
class TestWindow {
 public:
  explicit TestWindow(const kx::platform::MonitorInfo& on) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x00A000;
    a.event_mask = EnterWindowMask | PointerMotionMask;
    window_ = XCreateWindow(dpy(), DefaultRootWindow(dpy()), on.x, on.y, on.width, on.height, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(dpy(), window_);
    XSync(dpy(), False);
  }
  ~TestWindow() {
    XDestroyWindow(dpy(), window_);
    XSync(dpy(), False);
  }
  /// Whether the pointer entered or moved over it since the last look.
  bool pointer_came() {
    XSync(dpy(), False);
    XEvent ev;
    bool came = false;
    while (XCheckWindowEvent(dpy(), window_, EnterWindowMask | PointerMotionMask, &ev)) came = true;
    return came;
  }

 private:
  ::Window window_ = 0;
};

class XorgRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    xo::reset_desktop(dpy());
    std::filesystem::create_directories(dir_.path / "cfg" / "kelmo_xr" / "storage");
    std::filesystem::create_directories(dir_.path / "run");
    std::filesystem::permissions(dir_.path / "run", std::filesystem::perms::owner_all);
    auto listener = kx::platform::UnixListener::bind((dir_.path / "run" / "kelmoxr.sock").string());
    ASSERT_TRUE(listener) << listener.error();
    listener_ = std::make_unique<kx::platform::UnixListener>(std::move(*listener));
  }
  void TearDown() override {
    on_display_.reset();
    tarvel_.reset();
    link_.reset();
    listener_.reset();
    (void)kx::platform::RandrMonitors().remove_all();
    xo::reset_desktop(dpy());
  }

  cq::RenderingWindow monitor(const std::string& name) {
    for (const auto& m : kx::platform::RandrMonitors().list())
      if (m.name == name) return cq::rendering_window_of(m);
    ADD_FAILURE() << "no monitor " << name;
    return {};
  }

  /// Starts the renderer, connected to the test's UI link, and waits until
  /// its window covers the monitor that `on` names (it goes borderless full
  /// screen a few frames after it opens).
  ::Window start(const cq::CliArgs& cli, const std::function<std::optional<Rect>()>& on) {
    udp_ = std::make_unique<Socket>(udp_socket());
    std::vector<std::string> args{"--ar-device-type",
                                  R"({"Remote":"127.0.0.1:)" + std::to_string(bound_port(udp_->fd())) + R"("})",
                                  "--json", kx::json::to_string(cli), "--connect-ui"};
    std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", (dir_.path / "cfg").string()},
                                           {"XDG_RUNTIME_DIR", (dir_.path / "run").string()},
                                           {"KELMOXR_LOG", "info"}};
    tarvel_ = std::make_unique<TarvelProcess>(args, env);
    ::Window window = 0;
    EXPECT_TRUE(eventually([&] {
      window = probe().find(kTitle);
      return window != 0 && on() == probe().bounds(window) &&
             tarvel_->out().find("Pipelines is ready") != std::string::npos;
    }))
        << tarvel_->out() << tarvel_->err();
    auto accepted = listener_->accept(60s);
    EXPECT_TRUE(accepted && accepted->has_value()) << tarvel_->out();
    if (accepted && accepted->has_value()) link_ = std::make_unique<kx::platform::UnixStream>(std::move(**accepted));
    return window;
  }

  /// Adds a 1280 x 720 virtual display and a test window over it, and
  /// starts the renderer full screen on DUMMY0 with that display's screen as
  /// its only one. Where the pointer lands when sent into the display, and
  /// the display, are the outcome.
  struct ShownDisplay {
    kx::platform::MonitorInfo display;
    std::pair<int, int> pointer_sent_in;
  };
  std::optional<ShownDisplay> start_showing_a_new_display() {
    auto display = kx::platform::RandrMonitors().add({1280, 720, 60, "Virtual Desktop 1"});
    if (!display) {
      ADD_FAILURE() << display.error();
      return std::nullopt;
    }
    const auto landed = xo::move_pointer(dpy(), display->x + 10, display->y + 10);
    xo::move_pointer(dpy(), 100, 100);
    on_display_ = std::make_unique<TestWindow>(*display);
    cq::CliArgs cli;
    cli.monitor = monitor("DUMMY0");
    cli.initial_rendering_monitors = {cq::rendering_window_of(*display)};
    start(cli, [] { return monitor_of_output("DUMMY0"); });
    (void)on_display_->pointer_came();
    return ShownDisplay{*display, landed};
  }

  void send(const kx::ipc::ServerMessage& message) {
    ASSERT_TRUE(link_);
    ASSERT_TRUE(link_->send_all(kx::json::to_string(message) + "\n"));
  }

  /// Clicks the renderer's window where it shows the middle of its only
  /// screen until the renderer takes it as a click (a busy machine may draw
  /// press and release too far apart), or `done` holds.
  bool click_screen_centre(const std::function<bool()>& done) {
    auto ignored = [&] { return occurrences(tarvel_->out(), "Ignore click"); };
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::size_t before = ignored();
      click_at(960, 540);
      if (eventually([&] { return done() || ignored() > before; }, 30s) && done()) return true;
    }
    return false;
  }

  TempDir dir_;
  std::unique_ptr<kx::platform::UnixListener> listener_;
  std::unique_ptr<Socket> udp_;
  std::unique_ptr<TarvelProcess> tarvel_;
  std::unique_ptr<kx::platform::UnixStream> link_;
  std::unique_ptr<TestWindow> on_display_;
};

TEST_F(XorgRenderer, AClickOnAVirtualDisplaysScreenReachesAWindowOnIt) {
  const auto shown = start_showing_a_new_display();
  ASSERT_TRUE(shown);
  const kx::platform::MonitorInfo& display = shown->display;
  ASSERT_TRUE(display.has_output);
  // The pointer reaches it by XTest motion, as any monitor.
  EXPECT_EQ(shown->pointer_sent_in, (std::pair{display.x + 10, display.y + 10}));

  // The window covers DUMMY0 and shows the display's screen in its middle:
  // the click there points at the display's middle.
  const std::pair<int, int> middle{display.x + 640, display.y + 360};
  const bool reached = click_screen_centre([&] {
    const auto [x, y] = probe().pointer();
    return std::abs(x - middle.first) <= 6 && std::abs(y - middle.second) <= 6;
  });
  EXPECT_TRUE(reached) << probe().pointer().first << "," << probe().pointer().second << "\n"
                       << tarvel_->out() << tarvel_->err();
  EXPECT_TRUE(on_display_->pointer_came());
  EXPECT_TRUE(eventually([&] { return tarvel_->err().find("Screen Hit: x: ") != std::string::npos; }))
      << tarvel_->err();
  EXPECT_EQ(tarvel_->out().find("The pointer cannot enter"), std::string::npos) << tarvel_->out();
}

TEST_F(XorgRenderer, TheDisplaySyncKeepsTheRenderersWindowOnItsMonitor) {
  struct Case {
    const char* what;
    std::pair<std::int32_t, std::int32_t> grid;  // rows, columns of the two screens
    Rect glasses;                                // where its monitor ends up
  };
  for (const Case& c : {Case{"side by side: the glasses' monitor stays", {1, 2}, {3840, 0, 1920, 1080}},
                        Case{"stacked: it must move down, the window goes with it", {2, 1}, {3840, 1080, 1920, 1080}}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // A and B are captured; G, the glasses' monitor, carries the renderer.
    xo::show_on_output(dpy(), "DUMMY14", 1920, 1080, 1920, 0);
    xo::show_on_output(dpy(), "DUMMY15", 1920, 1080, 3840, 0);
    cq::CliArgs cli;
    cli.monitor = monitor("DUMMY15");
    cli.fixed_row_column = c.grid;
    cli.initial_rendering_monitors = {monitor("DUMMY0"), monitor("DUMMY14")};
    const ::Window window = start(cli, [] { return monitor_of_output("DUMMY15"); });
    ASSERT_NE(window, 0u);

    // The user arranges the monitors again: A, B, G left to right; the
    // renderer's window is on G.
    place_output("DUMMY15", 3840, 0);
    place_output("DUMMY14", 1920, 0);
    place_output("DUMMY0", 0, 0);
    XMoveWindow(dpy(), window, 3840, 0);
    XSync(dpy(), False);
    ASSERT_TRUE(eventually([&] { return probe().bounds(window) == Rect{3840, 0, 1920, 1080}; }));

    const std::size_t synced = occurrences(tarvel_->out(), "Display positions set result: true");
    send(kx::ipc::server_message::SyncDisplayPositions{});
    ASSERT_TRUE(eventually([&] { return occurrences(tarvel_->out(), "Display positions set result: true") > synced; }))
        << tarvel_->out();
    EXPECT_EQ(monitor_of_output("DUMMY15"), c.glasses) << tarvel_->out();
    EXPECT_TRUE(eventually([&] { return monitor_of_output("DUMMY15") == probe().bounds(window); }))
        << "window " << probe().bounds(window).x << "," << probe().bounds(window).y << "\n"
        << tarvel_->out();
  }
}

// Takes every free output for the rest of the server's life: runs last.
TEST_F(XorgRenderer, WithoutAFreeOutputAClickOnTheDisplaysScreenSaysThePointerCannotEnter) {
  xo::take_every_free_output(dpy());
  const auto shown = start_showing_a_new_display();
  ASSERT_TRUE(shown);
  const kx::platform::MonitorInfo& display = shown->display;
  ASSERT_FALSE(display.has_output);
  EXPECT_LT(shown->pointer_sent_in.first, display.x);

  const bool reported = click_screen_centre(
      [&] { return tarvel_->out().find("Error: The pointer cannot enter") != std::string::npos; });
  EXPECT_TRUE(reported) << tarvel_->out() << tarvel_->err();
  EXPECT_LT(probe().pointer().first, display.x);
  EXPECT_FALSE(on_display_->pointer_came());
}

}  // namespace
