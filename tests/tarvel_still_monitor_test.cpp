// End-to-end: the real `tarvel` binary showing a captured 1920 x 1080
// monitor on a screen, with nothing on that monitor moving. The desktop is
// the X server's output (the captured monitor, at the origin) and, right of
// it, a 1920 x 1080 virtual display that stands for the glasses, where the
// renderer draws. The renderer's own drawing, and any other drawing, lands
// beside the captured monitor: it must neither make the monitor be read
// again nor wake the renderer. Frames drawn and monitor frames read are
// counted from the renderer's debug log ("frame N drawn"; "capture frame N
// uploaded", N counting the frames the capture read).

#include <gtest/gtest.h>

#include <sstream>

#include "base/wait_until.hpp"
#include "common_qor/cli_args.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/monitor_handler.hpp"
#include "platform_monitors/monitors.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include "support/x11_desktop.hpp"

#include <X11/Xlib.h>

using namespace std::chrono_literals;
using namespace tarvel::test;
namespace cq = kx::common_qor;
using Clock = std::chrono::steady_clock;

namespace {

/// Frames are at least this far apart (the glasses' display runs at 60 Hz).
constexpr auto kFramePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);

/// What the renderer's debug log says so far.
struct LogCounts {
  std::size_t drawn = 0;
  /// The number of the newest monitor frame read and uploaded (0: none).
  std::uint64_t captured = 0;
};

LogCounts count(const std::string& log) {
  LogCounts c;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(" engine::render: frame ") != std::string::npos && line.ends_with(" drawn")) ++c.drawn;
    if (const auto at = line.find("capture frame "); at != std::string::npos && line.ends_with(" uploaded")) {
      c.captured = std::stoull(line.substr(at + 14));
    }
  }
  return c;
}

/// The end of a long log, for failure messages.
std::string tail(const std::string& log) { return log.size() <= 6000 ? log : "..." + log.substr(log.size() - 6000); }

/// Six doubles: x, y, z, yaw, pitch, roll (the remote pose source's form).
std::string pose(double yaw) {
  double v[6] = {0, 0, 0, yaw, 0, 0};
  return std::string(reinterpret_cast<const char*>(v), sizeof v);
}

class StillMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    kx::platform::x11_test::prepare_desktop(dpy_, 1920, 1080);
    const auto desktop = monitors_.list();
    ASSERT_EQ(desktop.size(), 1u);
    captured_ = desktop[0];
    ASSERT_EQ(captured_.width, 1920u);
    auto added = monitors_.add({1920, 1080, 60, "Glasses"});
    ASSERT_TRUE(added) << added.error();
    glasses_ = *added;
    ASSERT_EQ(glasses_.x, 1920);
  }
  void TearDown() override { kx::platform::x11_test::prepare_desktop(dpy_, 1920, 1080); }

  std::unique_ptr<TarvelProcess> start() {
    cq::CliArgs cli;
    cli.monitor = cq::rendering_window_of(glasses_);
    cq::RenderingWindow shown = cq::rendering_window_of(captured_);
    shown.properties.capture_resolution = cq::Resolution::R1080p;
    cli.initial_rendering_monitors = {shown};
    std::filesystem::create_directories(dir_.path / "cfg" / "kelmo_xr" / "storage");
    std::filesystem::create_directories(dir_.path / "run");
    std::filesystem::permissions(dir_.path / "run", std::filesystem::perms::owner_all);
    return std::make_unique<TarvelProcess>(
        std::vector<std::string>{"--ar-device-type", R"({"Remote":"127.0.0.1:)" + std::to_string(pose_port_) + R"("})",
                                 "--json", kx::json::to_string(cli)},
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir_.path / "cfg").string()},
                                           {"XDG_RUNTIME_DIR", (dir_.path / "run").string()},
                                           {"KELMOXR_LOG", "info,engine::render=debug,tarvel::gpu_capture=debug"}});
  }

  /// Waits until the renderer has drawn nothing for `quiet`.
  static bool comes_to_rest(TarvelProcess& tarvel, std::chrono::milliseconds quiet) {
    std::size_t drawn = count(tarvel.err()).drawn;
    auto last_drawn = Clock::now();
    return kx::wait_until(
        [&] {
          if (const std::size_t now = count(tarvel.err()).drawn; now != drawn) {
            drawn = now;
            last_drawn = Clock::now();
          }
          return Clock::now() - last_drawn >= quiet;
        },
        90s, 50ms);
  }

  ::Display* dpy_ = kx::platform::x11_test::test_display();
  kx::platform::RandrMonitors monitors_;
  kx::platform::MonitorInfo captured_, glasses_;
  TempDir dir_;
  Socket poses_ = udp_socket();
  std::uint16_t pose_port_ = bound_port(udp_socket().fd());
};

// Comes to rest at all only when its own frames, drawn on the glasses'
// display, do not make the monitor be read (each read is uploaded and
// drawn, which would draw again). Then: a turning view is drawn at the
// display's pace and reads nothing; drawing beside the monitor neither
// reads it nor draws; drawing on it does both.
TEST_F(StillMonitor, IsReadOnlyWhenItsAreaChangesAndDrawsNoFramesBeyondThePace) {
  // A still window on the captured monitor.
  const ::Window on_monitor = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 300, 200, 800, 600, 0, 0, 0x00FF00);
  XMapRaised(dpy_, on_monitor);
  XSync(dpy_, False);
  auto tarvel = start();
  ASSERT_TRUE(kx::wait_until(
      [&] { return tarvel->err().find("GPU capture stream active (1920×1080)") != std::string::npos; }, 60s, 20ms))
      << tarvel->out() << tarvel->err();
  ASSERT_TRUE(tarvel->wait_for_output("Pipelines is ready\n", 60s)) << tarvel->out() << tarvel->err();
  ASSERT_TRUE(kx::wait_until([&] { return count(tarvel->err()).captured > 0; }, 60s, 20ms)) << tail(tarvel->err());
  // The first pose makes the glasses' source known; its notices pass.
  udp_send(poses_, pose_port_, pose(0.0).data(), 48);
  ASSERT_TRUE(comes_to_rest(*tarvel, 4500ms)) << count(tarvel->err()).drawn << " frames drawn, still drawing\n"
                                              << tail(tarvel->err());
  const LogCounts rest = count(tarvel->err());
  EXPECT_FALSE(kx::wait_until([&] { return count(tarvel->err()).drawn != rest.drawn; }, 3s, 50ms))
      << "frames drawn with nothing changing";

  // The view turns for a while: frames, at most one per refresh, and no
  // read of the monitor.
  const auto turn_start = Clock::now();
  for (int i = 1; Clock::now() - turn_start < 1500ms; ++i) {
    udp_send(poses_, pose_port_, pose(0.5 * (i % 20)).data(), 48);
    std::this_thread::sleep_for(10ms);
  }
  udp_send(poses_, pose_port_, pose(0.0).data(), 48);
  ASSERT_TRUE(comes_to_rest(*tarvel, 1500ms)) << tail(tarvel->err());
  // From the first datagram until the last frame was drawn (the rest wait
  // started no sooner than that frame).
  const double turning_s = std::chrono::duration<double>(Clock::now() - turn_start).count() - 1.5;
  const LogCounts turned = count(tarvel->err());
  const std::size_t turn_frames = turned.drawn - rest.drawn;
  EXPECT_GT(turn_frames, 0u) << "the turning view was not drawn";
  EXPECT_LE(static_cast<double>(turn_frames), turning_s / std::chrono::duration<double>(kFramePeriod).count() + 1.0)
      << turn_frames << " frames in " << turning_s << " s";
  EXPECT_EQ(turned.captured, rest.captured) << "the monitor was read while only the renderer's own window changed";

  // Drawing beside the monitor, on the glasses' display under the
  // renderer's window and right at the monitor's right edge.
  const ::Window beside = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 2200, 300, 400, 300, 0, 0, 0x808080);
  XMapWindow(dpy_, beside);
  GC gc = XCreateGC(dpy_, beside, 0, nullptr);
  for (int i = 0; i < 20; ++i) {
    XSetForeground(dpy_, gc, i % 2 != 0 ? 0xFF0000 : 0x0000FF);
    XFillRectangle(dpy_, beside, gc, 0, 0, 400, 300);
    XFillRectangle(dpy_, DefaultRootWindow(dpy_), gc, 1920, 0, 10, 1080);
    XSync(dpy_, False);
  }
  EXPECT_FALSE(kx::wait_until([&] { return count(tarvel->err()).drawn != turned.drawn; }, 2s, 50ms))
      << "drawing beside the monitor woke the renderer";
  EXPECT_EQ(count(tarvel->err()).captured, turned.captured) << "drawing beside the monitor read it";

  // Drawing on it: read, uploaded and drawn.
  XSetForeground(dpy_, gc, 0xFF0000);
  XFillRectangle(dpy_, on_monitor, gc, 0, 0, 800, 600);
  XSync(dpy_, False);
  EXPECT_TRUE(kx::wait_until(
      [&] {
        const LogCounts now = count(tarvel->err());
        return now.captured > turned.captured && now.drawn > turned.drawn;
      },
      60s, 20ms))
      << tail(tarvel->err());

  XFreeGC(dpy_, gc);
  XDestroyWindow(dpy_, beside);
  XDestroyWindow(dpy_, on_monitor);
  XSync(dpy_, False);
  tarvel->signal(SIGTERM);
  EXPECT_EQ(tarvel->finish(30s), std::optional<int>(0)) << tail(tarvel->err());
}

}  // namespace
