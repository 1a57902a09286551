// CommonMonitorHandler against scripted monitors and display devices: the
// listing as rendering windows, the lookups, and every line and result of
// moving displays.

#include "common_qor/monitor_handler.hpp"

#include <gtest/gtest.h>

#include "base/debug.hpp"

namespace kx::common_qor {
namespace {

using platform::DisplayDevice;
using platform::DisplaySettings;
using platform::ScriptedDisplayConfig;

platform::MonitorInfo monitor(std::uint32_t id, std::string name, std::int32_t x, std::int32_t y, std::uint32_t w,
                              std::uint32_t h) {
  platform::MonitorInfo m;
  m.id = id;
  m.name = std::move(name);
  m.friendly_name = m.name;
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  m.refresh_rate = 60;
  return m;
}

struct Printed {
  Printed() { ::testing::internal::CaptureStdout(); }
  std::string text() { return ::testing::internal::GetCapturedStdout(); }
};

TEST(MonitorListing, MonitorsAsDisplayRenderingWindows) {
  auto left = monitor(81, "DP-1", -1920, 0, 1920, 1080);
  left.friendly_name = "DELL U2720Q";
  left.rotation = 90;
  left.refresh_rate = 59.95f;
  left.is_primary = true;
  left.scale_factor = 1.1;
  auto unnamed = monitor(0x7f000001, "KELMOXR-VIRTUAL-1", 0, 0, 1024, 768);
  unnamed.friendly_name = "";
  CommonMonitorHandler handler(std::make_shared<platform::ScriptedMonitors>(std::vector{left, unnamed}),
                               std::make_shared<ScriptedDisplayConfig>());

  auto windows = handler.get_rendering_windows();
  ASSERT_EQ(windows.size(), 2u);
  const RenderingWindow& w = windows[0];
  EXPECT_EQ(w.id, 81u);
  EXPECT_EQ(w.name, "DP-1");
  EXPECT_EQ(w.friendly_name, "DELL U2720Q");
  EXPECT_EQ(w.x, -1920);
  EXPECT_EQ(w.y, 0);
  EXPECT_EQ(w.width, 1920u);
  EXPECT_EQ(w.height, 1080u);
  EXPECT_EQ(w.scale_factor, static_cast<double>(1.1f));  // single precision, held as f64
  EXPECT_EQ(w.window_type, RenderingWindowType(rendering_window_type::Display{90, 59.95f, true}));
  EXPECT_EQ(w.properties, (RenderingWindowProperties{true, Resolution::R1080p, Fps::F60}));
  EXPECT_EQ(windows[1].friendly_name, "Unknown Display 2130706433");

  EXPECT_EQ(handler.get_rendering_window(1), windows[1]);
  EXPECT_EQ(handler.get_rendering_window(2), std::nullopt);  // an index equal to the count

  EXPECT_EQ(handler.display_id_at_point(-1920, 0), 81u);
  EXPECT_EQ(handler.display_id_at_point(-1, 1079), 81u);
  EXPECT_EQ(handler.display_id_at_point(0, 0), 0x7f000001u);
  EXPECT_EQ(handler.display_id_at_point(1024, 0), std::nullopt);
  EXPECT_EQ(handler.display_id_at_point(0, 768), std::nullopt);

  CommonMonitorHandler empty(std::make_shared<platform::ScriptedMonitors>(), std::make_shared<ScriptedDisplayConfig>());
  EXPECT_TRUE(empty.get_rendering_windows().empty());
  EXPECT_EQ(empty.get_rendering_window(0), std::nullopt);
  EXPECT_EQ(empty.display_id_at_point(0, 0), std::nullopt);
}

TEST(DisplayFinder, FromARenderingWindowAndItsDebugForm) {
  RenderingWindow w;
  w.id = 7;
  w.name = "DP-1";
  const DisplayFinder f = DisplayFinder::from_rendering_window(w);
  EXPECT_EQ(f, (DisplayFinder{7, "DP-1"}));
  EXPECT_EQ(kx::debug(DisplayPositions{{f, {1920, -1080}}}), R"({DisplayFinder { id: 7, name: "DP-1" }: (1920, -1080)})");
}

std::shared_ptr<ScriptedDisplayConfig> three_devices(int apply_result = platform::kDispChangeSuccessful) {
  return std::make_shared<ScriptedDisplayConfig>(
      std::vector<ScriptedDisplayConfig::Device>{
          {DisplayDevice{"screen-0", "Mon A", true}, DisplaySettings{0, 0, 1920, 1080}},
          {DisplayDevice{"HDMI-2", "HDMI-2", false}, std::nullopt},
          {DisplayDevice{"DP-1", "DP-1", true}, DisplaySettings{1920, 0, 1920, 1080}},
      },
      apply_result);
}

CommonMonitorHandler handler_with(std::shared_ptr<ScriptedDisplayConfig> config) {
  return CommonMonitorHandler(std::make_shared<platform::ScriptedMonitors>(), std::move(config));
}

TEST(DisplayPositions, StoresMatchingDevicesThenAppliesThemAtOnce) {
  auto config = three_devices();
  Printed printed;
  const bool ok = handler_with(config).set_display_positions({{{7, "DP-1"}, {-1920, 0}}, {{9, "HDMI-2"}, {5, 5}}});
  const std::string text = printed.text();
  EXPECT_TRUE(text.starts_with("0: screen-0 - Mon A\n2: DP-1 - DP-1\nFound 2 active display devices\n")) << text;
  EXPECT_EQ(text.find("HDMI-2 to"), std::string::npos);
  EXPECT_TRUE(ok);
  // The detached device is neither printed nor moved; the requests' map
  // order is not fixed, so the rest is checked line by line.
  EXPECT_EQ(config->stored(), (std::vector<std::pair<std::string, std::pair<std::int32_t, std::int32_t>>>{
                                  {"DP-1", {-1920, 0}}}));
  EXPECT_EQ(config->applies(), 1);
}

TEST(DisplayPositions, EveryLineOfOneRequest) {
  auto config = three_devices();
  Printed printed;
  EXPECT_TRUE(handler_with(config).set_display_positions({{{7, "DP-1"}, {1920, 0}}}));
  EXPECT_EQ(printed.text(),
            "0: screen-0 - Mon A\n"
            "2: DP-1 - DP-1\n"
            "Found 2 active display devices\n"
            "Requested display positions: {DisplayFinder { id: 7, name: \"DP-1\" }: (1920, 0)}\n"
            "Device Name: 'screen-0'\n"
            "Device Name: 'DP-1'\n"
            "Successfully set position for display DP-1 to (1920, 0)\n"
            "Successfully applied all display position changes\n");
}

TEST(DisplayPositions, AnEmptyRequestStillListsAndApplies) {
  for (int apply_result : {platform::kDispChangeSuccessful, platform::kDispChangeRestart, platform::kDispChangeFailed}) {
    auto config = three_devices(apply_result);
    Printed printed;
    const bool ok = handler_with(config).set_display_positions({});
    const std::string text = printed.text();
    EXPECT_EQ(ok, apply_result >= 0);
    EXPECT_NE(text.find("Found 2 active display devices\nRequested display positions: {}\n"), std::string::npos);
    EXPECT_TRUE(config->stored().empty());
    EXPECT_EQ(config->applies(), 1);
    if (apply_result < 0) {
      EXPECT_TRUE(text.ends_with("Failed to apply display changes: DISP_CHANGE(-1)\n")) << text;
    } else {
      EXPECT_TRUE(text.ends_with("Successfully applied all display position changes\n")) << text;
    }
  }
}

TEST(DisplayPositions, TwoRequestsForOneDeviceAreBothStored) {
  auto config = three_devices();
  Printed printed;
  EXPECT_TRUE(handler_with(config).set_display_positions({{{7, "DP-1"}, {100, 0}}, {{8, "DP-1"}, {200, 0}}}));
  const std::string text = printed.text();
  EXPECT_NE(text.find("Successfully set position for display DP-1 to (100, 0)\n"), std::string::npos);
  EXPECT_NE(text.find("Successfully set position for display DP-1 to (200, 0)\n"), std::string::npos);
  EXPECT_EQ(config->stored().size(), 2u);
}

TEST(DisplayPositions, NamesMatchExactlyAndTheIdIsNotCompared) {
  auto config = three_devices();
  Printed printed;
  EXPECT_TRUE(handler_with(config).set_display_positions({{{2, "dp-1"}, {0, 0}}, {{99, "Screen-0"}, {0, 0}}}));
  EXPECT_EQ(printed.text().find("Successfully set position"), std::string::npos);
  EXPECT_TRUE(config->stored().empty());
}

TEST(DisplayPositions, AFailedDeviceStopsTheApplyButTheOthersAreStored) {
  auto config = std::make_shared<ScriptedDisplayConfig>(std::vector<ScriptedDisplayConfig::Device>{
      {DisplayDevice{"A", "a", true}, std::nullopt},                                                 // unreadable
      {DisplayDevice{"B", "b", true}, DisplaySettings{}, platform::kDispChangeBadMode},             // refused
      {DisplayDevice{"C", "c", true}, DisplaySettings{}},
      {DisplayDevice{"", "nameless", true}, DisplaySettings{}},
  });
  Printed printed;
  EXPECT_FALSE(handler_with(config).set_display_positions(
      {{{1, "A"}, {0, 0}}, {{2, "B"}, {1, 1}}, {{3, "C"}, {2, 2}}, {{4, ""}, {3, 3}}}));
  const std::string text = printed.text();
  EXPECT_NE(text.find("Failed to get current settings for display A\n"), std::string::npos);
  EXPECT_NE(text.find("Failed to set position for display B: DISP_CHANGE(-2)\n"), std::string::npos);
  EXPECT_NE(text.find("Successfully set position for display C to (2, 2)\n"), std::string::npos);
  EXPECT_NE(text.find("3:  - nameless\n"), std::string::npos);
  EXPECT_NE(text.find("Device Name: ''\n"), std::string::npos);  // printed, then skipped
  EXPECT_EQ(text.find("applied"), std::string::npos);
  EXPECT_EQ(config->stored(), (std::vector<std::pair<std::string, std::pair<std::int32_t, std::int32_t>>>{
                                  {"C", {2, 2}}}));
  EXPECT_EQ(config->applies(), 0);
}

}  // namespace
}  // namespace kx::common_qor
