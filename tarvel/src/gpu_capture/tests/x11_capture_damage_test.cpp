// A monitor capture against a real X server whose screen holds more than
// the captured monitor (an Xvfb with a framebuffer wider than the desktop:
// a 1920x1080 output and a virtual display right of it). Drawing elsewhere
// on the screen must not make the monitor be read again; drawing on it must.

#include <gtest/gtest.h>

#include "captured_pixels.hpp"
#include "capture_targets/capture_targets.hpp"
#include "gpu_capture/capture_sessions.hpp"
#include "log_lines.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_x11/test_client.hpp"
// Xlib's macros (None, Bool ...) after GoogleTest's headers.
#include "support/x11_desktop.hpp"

namespace kx::tarvel::gpu_capture {
namespace {

using namespace std::chrono_literals;
using platform::x11::testing::TestClient;
using testing::wait_for_pixels;
/// How long the capture is given to react to drawing it must ignore.
constexpr auto kQuiet = 1500ms;

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kGrey = 0x808080;

class X11CaptureDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::x11_test::prepare_desktop(platform::x11_test::test_display(), 1920, 1080);
    cell->publish(CaptureBridge{RenderBackend::Gl, "llvmpipe"});
  }
  void TearDown() override {
    sessions.reset();
    platform::x11_test::prepare_desktop(platform::x11_test::test_display(), 1920, 1080);
  }

  testing::LogLines log;
  TestClient client;
  std::shared_ptr<CaptureBridgeCell> cell = std::make_shared<CaptureBridgeCell>();
  std::unique_ptr<CaptureSessions> sessions = CaptureSessions::x11(cell);
};

TEST_F(X11CaptureDamage, OnlyDrawingThatTouchesTheMonitorReadsItAgain) {
  auto added = platform::RandrMonitors().add({640, 480, 60, "Captured"});
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(added->x, 1920);
  client.fill(client.root(), 1920, 0, 640, 480, kBlue);

  capture_targets::CaptureRequest request;
  request.target = capture_targets::display_target(*added);
  request.frame_rate = 120;
  request.cursor_visible = false;
  auto [tx, notices] = bounded<CaptureFrameNotice>(2);
  ASSERT_TRUE(sessions->start_capture_session(request, std::move(tx)));
  auto first = wait_for_pixels(notices, {{0, 0, kBlue}, {639, 479, kBlue}});
  ASSERT_TRUE(first) << log.all();
  ASSERT_EQ(first->width, 640u);
  const std::uint64_t frames = first->texture->frame_number();

  // A window drawn again and again on the other monitor, and drawing right
  // up to the captured monitor's edges: no frame.
  Window beside = client.create({.x = 100, .y = 100, .width = 300, .height = 200, .rgb = kGrey});
  for (int i = 0; i < 20; ++i) client.fill(beside, 0, 0, 300, 200, i % 2 ? kRed : kGreen);
  client.fill(client.root(), 1900, 0, 20, 480, kRed);   // left of it
  client.fill(client.root(), 1920, 480, 640, 20, kRed);  // below it
  EXPECT_FALSE(notices.recv_timeout(kQuiet)) << "a frame was read for drawing beside the monitor";
  EXPECT_EQ(first->texture->frame_number(), frames);

  // One column over its left edge: one frame.
  client.fill(client.root(), 1900, 100, 21, 10, kRed);
  auto touched = wait_for_pixels(notices, {{0, 105, kRed}, {1, 105, kBlue}});
  ASSERT_TRUE(touched) << log.all();
  EXPECT_EQ(touched->texture, first->texture);
  EXPECT_EQ(touched->texture->frame_number(), frames + 1);
  client.destroy(beside);
}

}  // namespace
}  // namespace kx::tarvel::gpu_capture
