#include "platform_monitors/monitors.hpp"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace kx::platform {
namespace {

TEST(Monitors, NoDisplayGivesEmptyListAndNoPick) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  EXPECT_TRUE(RandrMonitors().list().empty());
  EXPECT_EQ(X11TargetPicker().pick(), std::nullopt);
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

TEST(Monitors, EdidMonitorName) {
  std::uint8_t edid[128] = {};
  std::uint8_t* d = edid + 72;  // second descriptor
  d[3] = 0xFC;
  const char name[] = "XREAL Air\n   ";
  std::memcpy(d + 5, name, 13);
  EXPECT_EQ(edid_monitor_name(edid, sizeof edid), "XREAL Air");
  EXPECT_EQ(edid_monitor_name(edid, 100), std::nullopt);
  std::uint8_t blank[128] = {};
  EXPECT_EQ(edid_monitor_name(blank, sizeof blank), std::nullopt);
}

TEST(Monitors, ScriptedSources) {
  MonitorInfo info;
  info.id = 3;
  info.name = "DP-1";
  ScriptedMonitors m({info});
  EXPECT_EQ(m.list().size(), 1u);
  ScriptedPicker p;
  PickedTarget t;
  t.id = 9;
  t.is_window = true;
  p.push(t);
  EXPECT_EQ(p.pick()->id, 9u);
  EXPECT_EQ(p.pick(), std::nullopt);
}

}  // namespace
}  // namespace kx::platform
