// End-to-end: screens in space on the real `tarvel` binary. The desktop is
// one 1920 x 1080 monitor (the server's output; the X server keeps the
// pointer on its outputs, so the monitor the pointer is sent to must be
// one): the renderer opens full screen on it, the start record names it as
// the first screen too, and a test client paints known colours in a strip
// along its left edge, above the renderer. The screen shows the captured
// monitor (the renderer's own picture included) 5 units before the camera,
// at 84.6 % of the window's size: the strip's colours appear right of the
// strip, where the renderer's window is not covered. A click on the screen
// moves the real pointer to the desktop point it shows, and deactivating the
// last screen through the UI link ends the renderer. In the glasses' native
// mode a resize of the renderer's window fits the screens to it again.
// Pixels are read back from the X server, the pointer with XQueryPointer.

#include <gtest/gtest.h>

#include <cstdlib>

#include "common_qor/cli_args.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/monitor_handler.hpp"
#include "ipc_messages/messages.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_socket/unix_socket.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include "support/x11_desktop.hpp"
#include "x11_probe.hpp"

#include "base/wait_until.hpp"

using namespace std::chrono_literals;
using namespace tarvel::test;
namespace cq = kx::common_qor;

namespace {

constexpr const char* kTitle = "KelmoXR ZiVivaz";
constexpr unsigned long kRed = 0xFF0000, kBlue = 0x0000FF;

/// The whole program must end, with its messages, inside the ctest limit of
/// 300 s: no wait takes more than what is left of 270 s from its start.
const auto kProgramDeadline = std::chrono::steady_clock::now() + 270s;
std::chrono::milliseconds time_left() {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kProgramDeadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 60s) {
  return kx::wait_until(std::move(done), std::min(limit, time_left()), 20ms);
}

/// How often `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

/// The test's own X client: the probe's readings, and it paints the
/// captured monitor, clicks and resizes.
class XClient : public kx::engine::test::X11Probe {
 public:
  XClient() : X11Probe(kx::platform::x11_test::test_display()) {}

  /// Covers the rectangle with a red upper and a blue lower half, above
  /// every other window and outside the window manager's reach.
  void paint_halves(int x, int y, int width, int height) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = kRed;
    painter_ = XCreateWindow(display(), DefaultRootWindow(display()), x, y, width, height, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XCreateSimpleWindow(display(), painter_, 0, height / 2, width, height - height / 2, 0, 0, kBlue);
    XMapSubwindows(display(), painter_);
    XMapRaised(display(), painter_);
    XSync(display(), False);
  }
  /// Puts the painted strip above the windows opened since (there is no
  /// window manager to keep it there).
  void raise_painter() {
    XRaiseWindow(display(), painter_);
    XSync(display(), False);
  }
  ~XClient() {
    if (painter_ != 0) XDestroyWindow(display(), painter_);
    XSync(display(), False);
  }

  /// The pixel at (x, y) of the window as 0xRRGGBB (0xFFFFFFFF: unreadable).
  unsigned long colour(::Window w, int x, int y) { return pixel(w, x, y).value_or(0xFFFFFFFF); }
  /// Clicks the left button at a desktop point through XTest, as a user.
  void click_at(int x, int y) {
    move_pointer(x, y);
    XSync(display(), False);
    std::this_thread::sleep_for(100ms);  // a pointer at rest before the press, as a hand gives it
    button(1, true);
    XSync(display(), False);
    std::this_thread::sleep_for(50ms);
    button(1, false);
    XSync(display(), False);
  }
  /// Resizes a window as the user would with a window manager.
  void resize(::Window w, unsigned width, unsigned height) {
    XResizeWindow(display(), w, width, height);
    XSync(display(), False);
  }

 private:
  ::Window painter_ = 0;
};

/// Within `tolerance` per channel.
bool near_colour(unsigned long actual, unsigned long expected, int tolerance = 8) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance) return false;
  }
  return true;
}

struct Backend {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

class Screens : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    kx::platform::x11_test::prepare_desktop(kx::platform::x11_test::test_display(), 1920, 1080);
    const auto monitors = monitors_.list();
    ASSERT_EQ(monitors.size(), 1u);
    desktop_ = monitors[0];
    std::filesystem::create_directories(dir_.path / "cfg" / "kelmo_xr" / "storage");
    std::filesystem::create_directories(dir_.path / "run");
    std::filesystem::permissions(dir_.path / "run", std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    kx::platform::x11_test::prepare_desktop(kx::platform::x11_test::test_display(), 1280, 720);
  }

  std::unique_ptr<TarvelProcess> start(const cq::CliArgs& cli) {
    const std::uint16_t remote_port = bound_port(udp_socket().fd());
    std::vector<std::string> args{"--ar-device-type",
                                  R"({"Remote":"127.0.0.1:)" + std::to_string(remote_port) + R"("})",
                                  "--json", kx::json::to_string(cli), "--connect-ui"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", (dir_.path / "cfg").string()},
                                           {"XDG_RUNTIME_DIR", (dir_.path / "run").string()},
                                           {"KELMOXR_LOG", "info"}};
    return std::make_unique<TarvelProcess>(args, env);
  }

  TempDir dir_;
  kx::platform::RandrMonitors monitors_;
  kx::platform::MonitorInfo desktop_;
};

INSTANTIATE_TEST_SUITE_P(Backends, Screens,
                         ::testing::Values(Backend{"OpenGl", {}}, Backend{"Vulkan", {"--use-vulkan", "true"}}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

/// Where a desktop point shows on the screen in the renderer's window (the
/// window covers the monitor; the screen is centred at 84.6 % of its size).
std::pair<int, int> on_screen(int x, int y) {
  constexpr double kScale = 0.846;
  return {static_cast<int>(960 + (x - 960) * kScale), static_cast<int>(540 + (y - 540) * kScale)};
}

TEST_P(Screens, AMonitorShowsOnAScreenAClickMovesThePointerThereAndTheLastDeactivationEndsTheRenderer) {
  XClient x;
  x.paint_halves(0, 0, 320, 1080);
  auto listener = kx::platform::UnixListener::bind((dir_.path / "run" / "kelmoxr.sock").string());
  ASSERT_TRUE(listener) << listener.error();

  cq::CliArgs cli;
  cli.monitor = cq::rendering_window_of(desktop_);
  cli.initial_rendering_monitors = {cq::rendering_window_of(desktop_)};
  auto tarvel = start(cli);
  ::Window window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find(kTitle)) != 0; })) << tarvel->out() << tarvel->err();
  ASSERT_TRUE(eventually([&] { return x.bounds(window) == XClient::Rect{0, 0, 1920, 1080}; }))
      << x.bounds(window) << "\n"
      << tarvel->out();

  // The strip (x 0 to 320) shows at x 148 to 418 on the screen; right of
  // x 320 the renderer's window is uncovered.
  const auto red = on_screen(300, 270), blue = on_screen(300, 810);
  ASSERT_GT(red.first, 330);
  EXPECT_TRUE(eventually([&] {
    x.raise_painter();
    return near_colour(x.colour(window, red.first, red.second), kRed) &&
           near_colour(x.colour(window, blue.first, blue.second), kBlue);
  })) << std::hex << x.colour(window, red.first, red.second) << " " << x.colour(window, blue.first, blue.second)
      << "\n"
      << tarvel->out() << tarvel->err();
  const std::string out = tarvel->out();
  EXPECT_NE(out.find("Activating Monitor: RenderingWindow { id: " + std::to_string(desktop_.id)), std::string::npos)
      << out;
  EXPECT_NE(out.find("Output frame size: 1920x1080, Rendering frame size: 1920x1080"), std::string::npos) << out;
  // Standard error has its own way to the test: waited for, not just read.
  EXPECT_TRUE(tarvel->wait_for_error("GPU capture stream active (1920×1080)", time_left())) << tarvel->err();

  // A click on the screen where it shows the desktop point (1440, 810): the
  // pointer goes there.
  const auto target = on_screen(1440, 810);
  auto ignored = [&] { return occurrences(tarvel->out(), "Ignore click"); };
  bool moved = false;
  // A renderer slowed down by a busy machine may draw its frames of the
  // press and of the release further apart than a click lasts, and ignore
  // the click as too long: it is then given again, as long as time is left.
  const auto clicks_until = std::chrono::steady_clock::now() + std::min<std::chrono::milliseconds>(120s, time_left());
  int attempts = 0;
  while (!moved && std::chrono::steady_clock::now() < clicks_until) {
    ++attempts;
    const std::size_t ignored_before = ignored();
    x.click_at(target.first, target.second);
    eventually(
        [&] {
          const auto [px, py] = x.pointer();
          moved = std::abs(px - 1440) <= 6 && std::abs(py - 810) <= 6;
          return moved || ignored() > ignored_before;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(clicks_until - std::chrono::steady_clock::now()));
  }
  ASSERT_TRUE(moved) << "after " << attempts << " clicks the pointer is at " << x.pointer().first << ","
                     << x.pointer().second << "; the screen shows at " << std::hex
                     << x.colour(window, target.first, target.second) << std::dec << "\n"
                     << tarvel->out() << tarvel->err();
  EXPECT_TRUE(tarvel->wait_for_error("Screen Hit: x: ", time_left())) << tarvel->err();

  // The control application takes the last screen away: the renderer ends.
  auto accepted = listener->accept(std::min<std::chrono::milliseconds>(60s, time_left()));
  ASSERT_TRUE(accepted && accepted->has_value()) << tarvel->out();
  kx::platform::UnixStream link = std::move(**accepted);
  const kx::ipc::ServerMessage deactivate = kx::ipc::server_message::Deactivate{cq::rendering_window_of(desktop_)};
  ASSERT_TRUE(link.send_all(kx::json::to_string(deactivate) + "\n"));
  EXPECT_EQ(tarvel->finish(std::min<std::chrono::milliseconds>(60s, time_left())), std::optional<int>(0))
      << tarvel->out() << tarvel->err();
  const std::string end = tarvel->out();
  const auto gone = end.find("Monitor Deactivated: " + std::to_string(desktop_.id) + "\nRemoving Entity ");
  ASSERT_NE(gone, std::string::npos) << end;
  EXPECT_NE(end.find("No Window to render, Closing ZiVivaz\n", gone), std::string::npos) << end;
  EXPECT_EQ(tarvel->err().find("panicked"), std::string::npos) << tarvel->err();
  EXPECT_EQ(tarvel->err().find("exited with error"), std::string::npos) << tarvel->err();
}

// In the glasses' native mode the screens of a fixed grid fill the view;
// resizing the renderer's window fits them to it again, once per change.
using NativeScreens = Screens;
INSTANTIATE_TEST_SUITE_P(Backends, NativeScreens, ::testing::Values(Backend{"OpenGl", {}}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

TEST_P(NativeScreens, AResizedWindowRefitsTheFixedScreens) {
  XClient x;
  cq::CliArgs cli;
  cli.use_native_3dof = true;
  cli.fixed_row_column = std::pair{1, 1};
  cli.monitor = cq::rendering_window_of(desktop_);
  cli.initial_rendering_monitors = {cq::rendering_window_of(desktop_)};
  auto tarvel = start(cli);
  ::Window window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find(kTitle)) != 0; })) << tarvel->out() << tarvel->err();
  auto fits = [&](const std::string& size) {
    return occurrences(tarvel->out(), "Fixed display viewport fit: window=" + size + ",");
  };
  ASSERT_TRUE(eventually([&] { return fits("1920x1080") >= 1; })) << tarvel->out() << tarvel->err();

  // The size of the latest fit. A layout that runs meanwhile (a display
  // sync, say) fits the same size again, so counts only grow.
  auto last_fit = [&] {
    const std::string out = tarvel->out();
    const std::string key = "Fixed display viewport fit: window=";
    const auto at = out.rfind(key);
    if (at == std::string::npos) return std::string();
    const auto from = at + key.size();
    return out.substr(from, out.find(',', from) - from);
  };

  x.resize(window, 1280, 720);
  EXPECT_TRUE(eventually([&] { return last_fit() == "1280x720"; })) << tarvel->out();
  const std::size_t full = fits("1920x1080");
  x.resize(window, 1920, 1080);
  EXPECT_TRUE(eventually([&] { return fits("1920x1080") > full && last_fit() == "1920x1080"; })) << tarvel->out();
  EXPECT_GE(fits("1280x720"), 1u) << tarvel->out();
  EXPECT_NE(tarvel->out().find("Fixed Row Column: "), std::string::npos);
}

}  // namespace
