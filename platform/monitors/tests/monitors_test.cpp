#include "platform_monitors/display_config.hpp"
#include "platform_monitors/monitors.hpp"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace kx::platform {
namespace {

TEST(Monitors, NoDisplayGivesEmptyListNoPickAndNoVirtualDisplay) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  RandrMonitors randr;
  EXPECT_TRUE(randr.list().empty());
  EXPECT_EQ(X11TargetPicker().pick({}), std::nullopt);
  // Nothing pretends: adding fails with a text, and there is nothing to list.
  auto added = randr.add({1920, 1080, 60, "Virtual Desktop 1"});
  ASSERT_FALSE(added);
  EXPECT_NE(added.error().find("$DISPLAY is not set"), std::string::npos) << added.error();
  EXPECT_TRUE(randr.ids().empty());
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

TEST(Monitors, VirtualMonitorNamesCarryIdRateAndFriendlyName) {
  auto name = virtual_monitor_name(3, 59.94f, "Virtual Desktop 3");
  EXPECT_EQ(name, "KELMOXR-VIRTUAL-3:60:Virtual Desktop 3");
  auto back = parse_virtual_monitor_name(name);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, kVirtualIdBase + 3);
  EXPECT_EQ(back->name, "KELMOXR-VIRTUAL-3");
  EXPECT_EQ(back->friendly_name, "Virtual Desktop 3");
  EXPECT_EQ(back->refresh_rate, 60.0f);

  // A friendly name is cut at a character boundary, never inside one.
  std::string long_name(kMaxVirtualNameBytes - 1, 'a');
  long_name += "\u00e9\u00e9";
  auto cut = parse_virtual_monitor_name(virtual_monitor_name(1, 60, long_name));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->friendly_name, std::string(kMaxVirtualNameBytes - 1, 'a'));

  struct Case {
    std::string atom;
    std::optional<std::string> friendly;  // none: not ours
    float refresh = 60;
  };
  const Case cases[] = {
      {"KELMOXR-VIRTUAL-7", "KELMOXR-VIRTUAL-7"},
      {"KELMOXR-VIRTUAL-7:120:Work", "Work", 120},
      {"KELMOXR-VIRTUAL-7:0:Work", "Work"},
      {"KELMOXR-VIRTUAL-7:abc:Work:2", "Work:2"},
      {"KELMOXR-VIRTUAL-7:75:", "KELMOXR-VIRTUAL-7", 75},
      {"KELMOXR-VIRTUAL-7:60:Caf\xe9", "Caf\uFFFD"},
      {"KELMOXR-VIRTUAL-0:60:x", std::nullopt},
      {"KELMOXR-VIRTUAL-16777216:60:x", std::nullopt},
      {"KELMOXR-VIRTUAL-:60:x", std::nullopt},
      {"KELMOXR-VIRTUAL-7x", std::nullopt},
      {"HDMI-1", std::nullopt},
      {"kelmoxr-virtual-7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.atom);
    auto m = parse_virtual_monitor_name(c.atom);
    ASSERT_EQ(m.has_value(), c.friendly.has_value());
    if (!m) continue;
    EXPECT_EQ(m->id, kVirtualIdBase + 7);
    EXPECT_EQ(m->friendly_name, *c.friendly);
    EXPECT_EQ(m->refresh_rate, c.refresh);
  }
}

TEST(Monitors, InMemoryVirtualDisplaysJoinTheListing) {
  MonitorInfo physical;
  physical.id = 60;
  physical.name = "HDMI-1";
  physical.x = -1280;
  physical.width = 3200;  // reaches x = 1920
  physical.height = 1080;
  auto source = std::make_shared<ScriptedMonitors>(std::vector<MonitorInfo>{physical});
  InMemoryVirtualDisplays displays(source);
  auto first = displays.add({1280, 720, 60, "Virtual Desktop 1"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->x, 1920);
  auto second = displays.add({800, 600, 60, ""});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->x, 3200);
  EXPECT_EQ(second->friendly_name, second->name);
  EXPECT_EQ(displays.list(), (std::vector<MonitorInfo>{physical, *first, *second}));
  EXPECT_EQ(displays.ids(), (std::vector<std::uint32_t>{first->id, second->id}));
  ASSERT_TRUE(displays.remove(first->id));
  ASSERT_TRUE(displays.remove(12345));
  // The second one closes the gap the first one left.
  auto moved = *second;
  moved.x = 1920;
  EXPECT_EQ(displays.list(), (std::vector<MonitorInfo>{physical, moved}));
}

TEST(Monitors, AGapClosesOnlyWhenNothingElseStandsInItOrRightOfIt) {
  auto monitor = [](std::uint32_t id, std::int32_t x, std::uint32_t width) {
    MonitorInfo m;
    m.id = id;
    m.x = x;
    m.width = width;
    m.height = 1080;
    return m;
  };
  const MonitorInfo removed = monitor(kVirtualIdBase + 2, 1920, 1280);  // columns 1920 to 3199
  struct Case {
    const char* what;
    std::vector<MonitorInfo> remaining;
    bool closes;
  };
  const Case cases[] = {
      {"virtual displays right of it", {monitor(60, 0, 1920), monitor(kVirtualIdBase + 3, 3200, 800)}, true},
      {"nothing right of it", {monitor(60, 0, 1920)}, true},
      {"a monitor below it in its column", {monitor(60, 0, 1920), monitor(61, 2000, 640)}, false},
      {"a monitor of the desktop right of it", {monitor(kVirtualIdBase + 3, 3200, 800), monitor(61, 4000, 640)}, false},
      {"touching its right edge only", {monitor(kVirtualIdBase + 3, 3200, 800), monitor(60, 0, 1920)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gap_can_close(removed, c.remaining), c.closes);
  }
}

TEST(Monitors, AnArrangementMovesAsAWholeKeepingTheNamedDisplayWhereItCan) {
  using Pos = std::pair<std::int64_t, std::int64_t>;
  auto display = [](std::string name, std::int64_t x, std::int64_t y, std::optional<Pos> requested = std::nullopt) {
    return ArrangedDisplay{std::move(name), x, y, 1920, 1080, requested};
  };
  struct Case {
    const char* what;
    std::vector<ArrangedDisplay> displays;
    std::optional<std::string_view> keep;
    std::vector<Pos> expect;
  };
  const Case cases[] = {
      // The glasses' display G at 3840 is asked to stay; A goes right of it.
      {"kept: nothing needs a shift",
       {display("A", 0, 0, Pos{5760, 0}), display("G", 3840, 0, Pos{3840, 0})},
       "G",
       {{5760, 0}, {3840, 0}}},
      {"without keep the corner goes to 0, 0",
       {display("A", 0, 0, Pos{5760, 0}), display("G", 3840, 0, Pos{3840, 0})},
       std::nullopt,
       {{1920, 0}, {0, 0}}},
      {"a row above: the kept display moves down as little as it must",
       {display("A", 0, 0, Pos{1920, -1080}), display("B", 1920, 0, Pos{1920, 0}), display("G", 0, 0)},
       "G",
       {{1920, 0}, {1920, 1080}, {0, 1080}}},
      {"a kept display asked to move keeps its place, the others follow",
       {display("A", 0, 0, Pos{1920, 0}), display("G", 1920, 0, Pos{0, 0})},
       "G",
       {{3840, 0}, {1920, 0}}},
      {"an unknown name keeps nothing", {display("A", 500, 0), display("B", 2420, 0)}, "X", {{0, 0}, {1920, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(arrange_displays(c.displays, c.keep), c.expect);
  }
  EXPECT_TRUE(arrange_displays({}, "G").empty());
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
  EXPECT_EQ(p.pick({})->id, 9u);
  EXPECT_EQ(p.pick({}), std::nullopt);
}

}  // namespace
}  // namespace kx::platform
