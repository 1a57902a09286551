// Virtual displays on a real Xorg (dummy video driver, scripts/xorg-run),
// which keeps the pointer on the pictures its CRTCs scan out: a display on
// a free output is reached by the pointer, one without an output is not;
// removing displays frees their outputs, closes gaps and shrinks the screen;
// what a killed run left is cleared; moving displays moves their outputs.

#include <gtest/gtest.h>

#include "platform_monitors/display_config.hpp"
#include "platform_monitors/monitors.hpp"
// Xlib's macros (None, Bool ...) after GoogleTest's headers.
#include "support/xorg_desktop.hpp"

namespace kx::platform {
namespace {

using namespace kx::platform::xorg_test;
using x11_test::Size;
using x11_test::virtual_display_monitors;

class XorgDesktop : public ::testing::Test {
 protected:
  void SetUp() override { reset_desktop(d()); }
  void TearDown() override {
    (void)RandrMonitors().remove_all();
    reset_desktop(d());
  }
  Display* d() { return test_display(); }

  /// The output the server monitor of our display `id` names; it must name
  /// exactly one.
  Output output_of(std::uint32_t id) {
    for (const auto& m : virtual_display_monitors(d())) {
      auto parsed = parse_virtual_monitor_name(m.name);
      if (!parsed || parsed->id != id) continue;
      if (m.outputs.size() != 1) throw std::runtime_error("the display has " + std::to_string(m.outputs.size()) + " outputs");
      for (auto& o : outputs(d()))
        if (o.id == m.outputs[0]) return o;
    }
    throw std::runtime_error("no monitor for display " + std::to_string(id));
  }
  /// Modes the server still has under our names.
  int our_modes() {
    int n = 0;
    Resources res = resources(d());
    for (int i = 0; i < res->nmode; ++i)
      if (std::string(res->modes[i].name).rfind("KELMOXR-VIRTUAL-", 0) == 0) ++n;
    return n;
  }
};

TEST_F(XorgDesktop, AVirtualDisplayDrivesAFreeOutputThatThePointerEnters) {
  RandrMonitors host;
  for (int round = 0; round < 2; ++round) {
    // The second round takes an output that showed a picture before, which
    // the dummy driver reports as connected ever after.
    SCOPED_TRACE(round);
    auto added = host.add({1280, 720, 60, "Virtual Desktop 1"});
    ASSERT_TRUE(added) << added.error();
    EXPECT_TRUE(added->has_output);
    EXPECT_EQ(added->x, 1920);
    EXPECT_EQ(added->y, 0);
    const Output output = output_of(added->id);
    EXPECT_EQ(crtc_rect(d(), output.crtc), (Rect{1920, 0, 1280, 720}));
    EXPECT_EQ(screen_size(d()), (Size{3200, 1080}));
    EXPECT_EQ(move_pointer(d(), 2500, 400), (std::pair{2500, 400}));

    // Listed once, as the virtual display, not also as its output.
    auto listed = host.list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "DUMMY0");
    EXPECT_EQ(listed[1], *added);
    EXPECT_NEAR(listed[1].refresh_rate, 60.0f, 0.5f);

    ASSERT_TRUE(host.remove(added->id));
    EXPECT_TRUE(virtual_display_monitors(d()).empty());
    EXPECT_EQ(output_named(d(), output.name).crtc, static_cast<RRCrtc>(None));
    EXPECT_EQ(our_modes(), 0);
    EXPECT_EQ(screen_size(d()), (Size{1920, 1080}));
    EXPECT_EQ(move_pointer(d(), 2500, 400).first, 1919);
  }
}

TEST_F(XorgDesktop, RemovingADisplayClosesTheGapWithTheOutputsBehindIt) {
  RandrMonitors host;
  auto a = host.add({1280, 720, 60, "A"});
  auto b = host.add({1024, 768, 60, "B"});
  auto c = host.add({800, 600, 60, "C"});
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(c->x, 1920 + 1280 + 1024);
  ASSERT_TRUE(host.remove(b->id));
  auto displays = virtual_display_monitors(d());
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].x, 1920);
  EXPECT_EQ(displays[1].x, 3200);
  EXPECT_EQ(crtc_rect(d(), output_of(c->id).crtc), (Rect{3200, 0, 800, 600}));
  EXPECT_EQ(move_pointer(d(), 3500, 300), (std::pair{3500, 300}));
  EXPECT_EQ(screen_size(d()), (Size{4000, 1080}));

  // A display of the desktop right of the gap stays, and so does the gap.
  show_on_output(d(), "DUMMY15", 640, 480, 4000, 0);
  ASSERT_TRUE(host.remove(a->id));
  displays = virtual_display_monitors(d());
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].x, 3200);
}

TEST_F(XorgDesktop, WhatAKilledRunLeftIsClearedByRemovingAll) {
  RandrMonitors host;
  auto a = host.add({1280, 720, 60, "A"});
  auto b = host.add({1024, 768, 60, "B"});
  ASSERT_TRUE(a && b);
  const Output left_on = output_of(b->id);
  // A run killed between the steps of a removal: the monitor is gone, the
  // output still shows the display.
  XRRDeleteMonitor(d(), DefaultRootWindow(d()), XInternAtom(d(), virtual_display_monitors(d())[1].name.c_str(), False));
  XSync(d(), False);
  ASSERT_NE(crtc_rect(d(), left_on.crtc), std::nullopt);

  ASSERT_TRUE(host.remove_all());
  EXPECT_TRUE(virtual_display_monitors(d()).empty());
  for (const auto& o : outputs(d())) EXPECT_TRUE(o.name == "DUMMY0" || o.crtc == None) << o.name;
  EXPECT_EQ(our_modes(), 0);
  EXPECT_EQ(screen_size(d()), (Size{1920, 1080}));
}

TEST_F(XorgDesktop, MovingDisplaysMovesTheirOutputsAndKeepsTheNamedOneWhereItCan) {
  RandrMonitors host;
  auto v = host.add({1280, 720, 60, "V"});
  ASSERT_TRUE(v);
  struct Case {
    const char* what;
    std::int32_t v_x;  // asked for the virtual display; DUMMY0 asked to stay at 0, 0
    std::int32_t expect_v_x, expect_dummy0_x;
  };
  for (const Case& c : {Case{"right of it: nothing moves but V", 2500, 2500, 0},
                        Case{"left of it: DUMMY0 cannot stay", -1280, 0, 1280}}) {
    SCOPED_TRACE(c.what);
    RandrDisplayConfig config;
    ASSERT_EQ(config.store_position("DUMMY0", 0, 0), kDispChangeSuccessful);
    ASSERT_EQ(config.store_position(v->name, c.v_x, 0), kDispChangeSuccessful);
    config.keep_in_place("DUMMY0");
    ASSERT_EQ(config.apply(), kDispChangeSuccessful);
    EXPECT_EQ(crtc_rect(d(), output_named(d(), "DUMMY0").crtc)->x, c.expect_dummy0_x);
    EXPECT_EQ(crtc_rect(d(), output_of(v->id).crtc)->x, c.expect_v_x);
    EXPECT_EQ(virtual_display_monitors(d()).at(0).x, c.expect_v_x);
    EXPECT_EQ(move_pointer(d(), c.expect_v_x + 100, 100), (std::pair{c.expect_v_x + 100, 100}));
    // Back to where it started for the next case (nothing kept: the
    // arrangement's corner goes to 0, 0).
    ASSERT_EQ(config.store_position("DUMMY0", 0, 0), kDispChangeSuccessful);
    ASSERT_EQ(config.store_position(v->name, 1920, 0), kDispChangeSuccessful);
    ASSERT_EQ(config.apply(), kDispChangeSuccessful);
    ASSERT_EQ(crtc_rect(d(), output_of(v->id).crtc)->x, 1920);
  }
}

// Takes every free output for the rest of the server's life: runs last.
TEST_F(XorgDesktop, WithoutAFreeOutputTheDisplayLiesOverScreenAreaThePointerCannotEnter) {
  take_every_free_output(d());
  RandrMonitors host;
  auto added = host.add({1280, 720, 60, "Virtual Desktop 1"});
  ASSERT_TRUE(added) << added.error();
  EXPECT_FALSE(added->has_output);
  EXPECT_EQ(added->x, 1920);
  ASSERT_EQ(virtual_display_monitors(d()).size(), 1u);
  EXPECT_TRUE(virtual_display_monitors(d())[0].outputs.empty());
  EXPECT_EQ(move_pointer(d(), 2500, 400).first, 1919);
  auto listed = host.list();
  ASSERT_FALSE(listed.empty());
  EXPECT_FALSE(listed.back().has_output);
  ASSERT_TRUE(host.remove(added->id));
  EXPECT_EQ(screen_size(d()), (Size{1920, 1080}));
}

}  // namespace
}  // namespace kx::platform
