// Capture against a real X server (the test runs under Xvfb): a test client
// draws known colours and the capture threads must deliver those pixels.

#include <gtest/gtest.h>

#include "captured_pixels.hpp"
#include "gpu_capture/capture_sessions.hpp"
#include "log_lines.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_x11/test_client.hpp"

#include <X11/extensions/Xrandr.h>

namespace kx::tarvel::gpu_capture {
namespace {

using namespace std::chrono_literals;
using platform::x11::testing::TestClient;
using testing::rgb_at;
using testing::wait_for_pixels;
constexpr auto kPatience = 20s;

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kGrey = 0x808080;

struct Fixture {
  Fixture() { cell->publish(CaptureBridge{RenderBackend::Vulkan, "lavapipe"}); }
  Receiver<CaptureFrameNotice> start(std::optional<capture_targets::CaptureTarget> target, bool cursor = false) {
    capture_targets::CaptureRequest request;
    request.target = std::move(target);
    request.frame_rate = 120;
    request.cursor_visible = cursor;
    auto [tx, rx] = bounded<CaptureFrameNotice>(2);
    EXPECT_TRUE(sessions->start_capture_session(request, std::move(tx)));
    return std::move(rx);
  }
  capture_targets::CaptureTarget window_target(Window w) {
    return capture_targets::CaptureTarget{capture_targets::CaptureTargetKind::Window, static_cast<std::uint32_t>(w), "",
                                          w, std::nullopt, std::nullopt};
  }

  testing::LogLines log;
  TestClient client;
  std::shared_ptr<CaptureBridgeCell> cell = std::make_shared<CaptureBridgeCell>();
  std::unique_ptr<CaptureSessions> sessions = CaptureSessions::x11(cell);
};

TEST(X11Capture, MonitorDeliversTheRootWindowsPixelsAndFollowsChanges) {
  Fixture f;
  f.client.fill(f.client.root(), 0, 0, 1920, 1080, kBlue);
  f.client.fill(f.client.root(), 100, 50, 200, 100, kRed);
  // Across the rows where a monitor's frame is split to be read in parts.
  f.client.fill(f.client.root(), 500, 130, 100, 10, kGreen);
  auto monitor = capture_targets::CaptureTargets::x11().primary_display();
  ASSERT_TRUE(monitor);
  auto notices = f.start(monitor);
  auto notice = wait_for_pixels(notices, {{150, 100, kRed},
                                          {99, 100, kBlue},
                                          {300, 100, kBlue},
                                          {1919, 1079, kBlue},
                                          {550, 134, kGreen},
                                          {550, 135, kGreen},
                                          {550, 139, kGreen},
                                          {550, 140, kBlue}});
  ASSERT_TRUE(notice) << f.log.all();
  EXPECT_EQ(notice->width, 1920u);
  EXPECT_EQ(notice->height, 1080u);
  EXPECT_TRUE(f.log.count("GPU capture stream active (1920×1080)"));

  // Drawing again is seen without anything else happening.
  f.client.fill(f.client.root(), 100, 50, 200, 100, kGreen);
  EXPECT_TRUE(wait_for_pixels(notices, {{150, 100, kGreen}, {99, 100, kBlue}})) << f.log.all();
  // A top-level window shows on the monitor too.
  Window w = f.client.create({.x = 1000, .y = 500, .width = 50, .height = 50, .rgb = kGrey});
  EXPECT_TRUE(wait_for_pixels(notices, {{1025, 525, kGrey}, {150, 100, kGreen}}));
  f.client.destroy(w);
}

TEST(X11Capture, WindowDeliversItsOwnPixelsEvenWhereCovered) {
  Fixture f;
  Window w = f.client.create({.x = 40, .y = 30, .width = 320, .height = 240, .rgb = kGreen});
  f.client.fill(w, 10, 20, 30, 40, kRed);
  // Another window covers the right half.
  Window cover = f.client.create({.x = 200, .y = 30, .width = 300, .height = 300, .rgb = kGrey});
  auto notices = f.start(f.window_target(w));
  auto notice = wait_for_pixels(notices, {{15, 25, kRed}, {5, 5, kGreen}, {300, 200, kGreen}, {319, 239, kGreen}});
  ASSERT_TRUE(notice) << f.log.all();
  EXPECT_EQ(notice->width, 320u);
  EXPECT_EQ(notice->height, 240u);
  f.client.fill(w, 250, 100, 20, 20, kBlue);  // drawn under the cover
  EXPECT_TRUE(wait_for_pixels(notices, {{260, 110, kBlue}, {15, 25, kRed}}));
  f.client.destroy(cover);
  f.client.destroy(w);
}

TEST(X11Capture, ResizedWindowGivesOneResizeAndItsCloseEndsTheCapture) {
  Fixture f;
  Window w = f.client.create({.x = 10, .y = 10, .width = 200, .height = 100, .rgb = kGreen});
  auto notices = f.start(f.window_target(w));
  ASSERT_TRUE(wait_for_pixels(notices, {{199, 99, kGreen}})) << f.log.all();

  f.client.resize(w, 400, 300);
  f.client.fill(w, 0, 0, 400, 300, kRed);
  auto resized = wait_for_pixels(notices, {{399, 299, kRed}});
  ASSERT_TRUE(resized) << f.log.all();
  EXPECT_EQ(resized->width, 400u);
  EXPECT_EQ(resized->height, 300u);
  // Later frames of the new size reuse its texture.
  f.client.fill(w, 0, 0, 10, 10, kBlue);
  auto later = wait_for_pixels(notices, {{5, 5, kBlue}});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->texture, resized->texture);
  EXPECT_EQ(f.log.count("GPU capture stream resized to"), 1u) << f.log.all();
  EXPECT_EQ(f.log.count("GPU capture stream resized to 400×300"), 1u);

  f.client.destroy(w);
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience));
  EXPECT_EQ(f.log.count("exited with error"), 0u) << f.log.all();
}

TEST(X11Capture, MissingWindowEndsWithAnError) {
  Fixture f;
  Window w = f.client.create({.map = false});
  f.client.destroy(w);
  auto notices = f.start(f.window_target(w));
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience));
  EXPECT_EQ(f.log.count("GPU capture thread exited with error: window"), 1u) << f.log.all();
}

TEST(X11Capture, CursorIsDrawnOnlyWhenAskedFor) {
  Fixture f;
  f.client.fill(f.client.root(), 0, 0, 1920, 1080, kBlue);
  f.client.move_pointer(600, 400);
  auto count_other = [](const CaptureFrameNotice& n) {
    int other = 0;
    for (std::uint32_t y = 380; y < 420; ++y)
      for (std::uint32_t x = 580; x < 620; ++x) other += rgb_at(*n.texture, x, y) != kBlue;
    return other;
  };
  auto plain = f.start(std::nullopt, false);
  auto without = wait_for_pixels(plain, {{600, 400, kBlue}, {10, 10, kBlue}});
  ASSERT_TRUE(without);
  EXPECT_EQ(count_other(*without), 0);

  auto with_cursor = f.start(std::nullopt, true);
  auto with = wait_for_pixels(with_cursor, {{10, 10, kBlue}});
  ASSERT_TRUE(with);
  EXPECT_GT(count_other(*with), 0);
}

TEST(X11Capture, ADeletedMonitorEndsItsCaptureAsAClosedItemDoes) {
  Fixture f;
  f.client.fill(f.client.root(), 0, 0, 1920, 1080, kBlue);
  f.client.fill(f.client.root(), 100, 100, 50, 50, kRed);
  // A virtual display's monitor over part of the screen, defined as the
  // platform defines it: a RandR 1.5 monitor without an output.
  Display* dpy = f.client.dpy();
  const Atom name = f.client.atom("KELMOXR-VIRTUAL-9:60:Deleted");
  XRRMonitorInfo* monitor = XRRAllocateMonitor(dpy, 0);
  monitor->name = name;
  monitor->x = 0;
  monitor->y = 0;
  monitor->width = 800;
  monitor->height = 600;
  monitor->mwidth = 200;
  monitor->mheight = 150;
  XRRSetMonitor(dpy, f.client.root(), monitor);
  XFree(monitor);
  XSync(dpy, False);

  std::optional<capture_targets::CaptureTarget> target;
  for (auto& t : capture_targets::CaptureTargets::x11().list_capture_targets())
    if (t.id == platform::kVirtualIdBase + 9) target = t;
  ASSERT_TRUE(target);
  auto notices = f.start(target);
  ASSERT_TRUE(wait_for_pixels(notices, {{120, 120, kRed}, {799, 599, kBlue}})) << f.log.all();
  EXPECT_EQ(f.sessions->running(), 1u);

  XRRDeleteMonitor(dpy, f.client.root(), name);
  XSync(dpy, False);
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience)) << f.log.all();
  EXPECT_EQ(f.log.count("exited with error"), 0u) << f.log.all();
}

}  // namespace
}  // namespace kx::tarvel::gpu_capture
