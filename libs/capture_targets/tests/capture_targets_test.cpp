#include <gtest/gtest.h>

#include "capture_targets/capture_targets.hpp"

namespace kx::capture_targets {
namespace {

platform::MonitorInfo monitor(std::uint32_t id, std::string name, std::int32_t x, std::int32_t y, std::uint32_t w,
                              std::uint32_t h, bool primary = false) {
  platform::MonitorInfo m;
  m.id = id;
  m.name = std::move(name);
  m.friendly_name = "Friendly " + m.name;
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  m.is_primary = primary;
  return m;
}

struct Fixture {
  std::shared_ptr<platform::ScriptedMonitors> monitors = std::make_shared<platform::ScriptedMonitors>();
  std::shared_ptr<platform::ScriptedWindows> windows = std::make_shared<platform::ScriptedWindows>();
  CaptureTargets targets{monitors, windows};
};

TEST(CaptureTargets, MonitorsThenWindowsWithTheirIdsTitlesAndSizes) {
  Fixture f;
  f.monitors->set({monitor(0x41, "HDMI-1", -1920, 0, 1920, 1080), monitor(0x42, "DP-1", 0, 0, 3840, 2160)});
  f.windows->set({{0x1200007, "Editor", 1366, 768}, {0x1400003, "", 640, 480}});
  const auto list = f.targets.list_capture_targets();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].kind, CaptureTargetKind::Display);
  EXPECT_EQ(list[0].id, 0x41u);
  EXPECT_EQ(list[0].title, "HDMI-1");  // the output name, not the friendly name
  EXPECT_EQ(list[0].size, (Size{1920, 1080}));
  EXPECT_EQ(list[1].id, 0x42u);
  EXPECT_TRUE(list[2].is_window());
  EXPECT_EQ(list[2].id, 0x1200007u);
  EXPECT_EQ(list[2].handle, 0x1200007u);
  EXPECT_EQ(list[2].title, "Editor");
  EXPECT_EQ(list[3].title, "");
  for (const auto& t : list) EXPECT_FALSE(t.position);
}

TEST(CaptureTargets, PrimaryDisplayIsTheMonitorAtTheOrigin) {
  Fixture f;
  EXPECT_FALSE(f.targets.primary_display());
  f.monitors->set({monitor(1, "left", -1920, 0, 1920, 1080, true), monitor(2, "main", 0, 0, 2560, 1440)});
  EXPECT_EQ(f.targets.primary_display()->id, 2u);
  // Nothing covers (0, 0): the RandR primary, else the first.
  f.monitors->set({monitor(1, "a", 100, 0, 800, 600), monitor(2, "b", 900, 0, 800, 600, true)});
  EXPECT_EQ(f.targets.primary_display()->id, 2u);
  f.monitors->set({monitor(1, "a", 100, 0, 800, 600), monitor(2, "b", 900, 0, 800, 600)});
  EXPECT_EQ(f.targets.primary_display()->id, 1u);
}

TEST(CaptureTargets, SizesAreReadAgainAndGoneTargetsAreZero) {
  Fixture f;
  f.monitors->set({monitor(7, "DP-2", 0, 0, 3840, 2160)});
  f.windows->set({{99, "w", 1366, 768}});
  CaptureTarget window{CaptureTargetKind::Window, 99, "w", 99, Size{1, 1}, std::nullopt};
  EXPECT_EQ(f.targets.target_size(window), (Size{1366, 768}));
  f.windows->set({});
  EXPECT_EQ(f.targets.target_size(window), (Size{0, 0}));

  CaptureRequest request;  // no target: the primary monitor
  request.output_resolution = common_qor::Resolution::R1080p;
  EXPECT_EQ(f.targets.target_area(request), (Area{0, 0, 3840, 2160}));
  EXPECT_EQ(f.targets.output_frame_size(request), (Size{1920, 1080}));
  request.target = window;
  EXPECT_EQ(f.targets.output_frame_size(request), (Size{0, 0}));
}

}  // namespace
}  // namespace kx::capture_targets
