// CommonMonitorHandler against a real X server: an Xvfb with a 4096x2160
// framebuffer whose desktop each test shapes with RandR (one 1920x1080
// output, and a virtual display where the test adds one).

#include "common_qor/monitor_handler.hpp"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool ...) after GoogleTest's headers.
#include "support/x11_desktop.hpp"

namespace kx::common_qor {
namespace {

using namespace kx::platform::x11_test;

class X11Monitors : public ::testing::Test {
 protected:
  void SetUp() override { prepare_desktop(d(), 1920, 1080); }
  void TearDown() override { prepare_desktop(d(), 1920, 1080); }
  Display* d() { return test_display(); }

  /// The output and a 1024x768 virtual display right of it.
  std::pair<RenderingWindow, RenderingWindow> output_and_virtual() {
    auto added = platform::RandrMonitors().add({1024, 768, 60, "Virtual Desktop"});
    EXPECT_TRUE(added) << added.error();
    auto windows = handler.get_rendering_windows();
    EXPECT_EQ(windows.size(), 2u);
    if (windows.size() != 2) return {};
    return {windows[0], windows[1]};
  }
  std::optional<ServerMonitor> named(const std::string& name) {
    for (auto& m : server_monitors(d()))
      if (m.name == name) return m;
    return std::nullopt;
  }

  CommonMonitorHandler handler;
};

TEST_F(X11Monitors, ListsTheOutputsAndVirtualDisplays) {
  auto windows = handler.get_rendering_windows();
  ASSERT_EQ(windows.size(), 1u);
  auto server = server_monitors(d());
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(windows[0].name, server[0].name);
  EXPECT_EQ(windows[0].id, server[0].outputs.at(0));
  EXPECT_EQ(windows[0].width, 1920u);
  EXPECT_EQ(windows[0].height, 1080u);
  EXPECT_EQ(std::get<rendering_window_type::Display>(windows[0].window_type).is_primary, true);
  EXPECT_EQ(handler.display_id_at_point(1919, 1079), windows[0].id);
  EXPECT_EQ(handler.display_id_at_point(1920, 0), std::nullopt);

  auto [output, virtual_display] = output_and_virtual();
  EXPECT_EQ(virtual_display.friendly_name, "Virtual Desktop");
  EXPECT_EQ(virtual_display.x, 1920);
  EXPECT_EQ(handler.display_id_at_point(1920, 0), virtual_display.id);
  EXPECT_EQ(handler.get_rendering_window(1), virtual_display);
  EXPECT_EQ(handler.get_rendering_window(2), std::nullopt);
}

TEST_F(X11Monitors, MovesDisplaysAndLaysThemOutFromTheTopLeftCorner) {
  auto [output, virtual_display] = output_and_virtual();
  ::testing::internal::CaptureStdout();
  // The virtual display left of the output, as the system asks for it: at a
  // negative x. X has its top-left corner at 0, 0, so both shift right.
  const bool moved = handler.set_display_positions({
      {DisplayFinder::from_rendering_window(output), {0, 0}},
      {DisplayFinder::from_rendering_window(virtual_display), {-1024, 0}},
  });
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(moved) << printed;
  EXPECT_NE(printed.find("Successfully set position for display " + virtual_display.name + " to (-1024, 0)\n"),
            std::string::npos);
  EXPECT_TRUE(printed.ends_with("Successfully applied all display position changes\n")) << printed;

  auto now = handler.get_rendering_windows();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(std::pair(now[0].x, now[0].y), std::pair(1024, 0));
  EXPECT_EQ(std::pair(now[1].x, now[1].y), std::pair(0, 0));
  EXPECT_EQ(named(output.name)->x, 1024);
  EXPECT_EQ(screen_size(d()), (Size{2944, 1080}));

  // One above the other: the screen grows down, the output goes below.
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(handler.set_display_positions({{DisplayFinder::from_rendering_window(virtual_display), {1024, -768}}}));
  ::testing::internal::GetCapturedStdout();
  now = handler.get_rendering_windows();
  EXPECT_EQ(std::pair(now[0].x, now[0].y), std::pair(0, 768));
  EXPECT_EQ(std::pair(now[1].x, now[1].y), std::pair(0, 0));
  EXPECT_EQ(screen_size(d()), (Size{1920, 1848}));
}

TEST_F(X11Monitors, AnArrangementLargerThanTheServerAllowsIsRefused) {
  auto [output, virtual_display] = output_and_virtual();
  ::testing::internal::CaptureStdout();
  const bool moved = handler.set_display_positions({{DisplayFinder::from_rendering_window(virtual_display), {0, 3000}}});
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(moved);
  EXPECT_TRUE(printed.ends_with("Failed to apply display changes: DISP_CHANGE(-2)\n")) << printed;
  auto now = handler.get_rendering_windows();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].x, 0);
  EXPECT_EQ(now[1].x, 1920);
  EXPECT_EQ(screen_size(d()), (Size{2944, 1080}));
}

}  // namespace
}  // namespace kx::common_qor
