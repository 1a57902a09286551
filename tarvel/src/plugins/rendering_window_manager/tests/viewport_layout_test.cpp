#include <gtest/gtest.h>

#include "plugins/rendering_window_manager/layout.hpp"

namespace kx::tarvel::rendering_window_manager {
namespace {

constexpr float kTol = 1e-5f;

void expect_vec(const engine::Vec3& got, const engine::Vec3& want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, kTol) << what;
  EXPECT_NEAR(got.y, want.y, kTol) << what;
  EXPECT_NEAR(got.z, want.z, kTol) << what;
}

TEST(FitToViewport, OneWideScreenFillsTheView) {
  const NativeViewportBaseline screen{{3.3333335f, 1.875f}, {1, 2, 3}};
  const auto fit = fit_displays_to_viewport({&screen, 1}, 25, 1920, 1080);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->aspect, 1.7777778f, 1e-6f);
  EXPECT_NEAR(fit->visible_height, 2.2169466f, 1e-6f);
  EXPECT_NEAR(fit->visible_width, 3.9412382f, 1e-6f);
  EXPECT_NEAR(fit->scale, 1.158724f, 1e-6f);
  ASSERT_EQ(fit->screens.size(), 1u);
  expect_vec(fit->screens[0].position, {0, 0, 0}, "centred");
  EXPECT_NEAR(fit->screens[0].size.width, 3.8624134f, 1e-5f);
  EXPECT_NEAR(fit->screens[0].size.height, 2.1726074f, 1e-5f);
  EXPECT_EQ(viewport_fit_line(*fit, 1920, 1080),
            "Fixed display viewport fit: window=1920x1080, aspect=1.78, bbox=3.33x1.88, visible=3.94x2.22, "
            "scale=1.159");
}

TEST(FitToViewport, GroupIsCentredOnItsBox) {
  const std::vector<NativeViewportBaseline> screens = {{{2, 1}, {0, 0, -1}}, {{2, 1}, {4, -1, 0}}};
  const auto fit = fit_displays_to_viewport(screens, 25, 1000, 1000);
  ASSERT_TRUE(fit);
  // Box x -1 ... 5, y -1.5 ... 0.5: 6 x 2 around (2, -0.5).
  EXPECT_FLOAT_EQ(fit->box_width, 6);
  EXPECT_FLOAT_EQ(fit->box_height, 2);
  const float s = fit->scale;
  EXPECT_NEAR(s, fit->visible_width * 0.98f / 6, 1e-6f);  // the narrow side limits
  expect_vec(fit->screens[0].position, {-2 * s, 0.5f * s, 0}, "left");
  expect_vec(fit->screens[1].position, {2 * s, -0.5f * s, 0}, "right");
  // Fitting the fitted group again keeps the sizes: no mesh to rebuild.
  std::vector<NativeViewportBaseline> again = fit->screens;
  const auto refit = fit_displays_to_viewport(again, 25, 1000, 1000);
  EXPECT_NEAR(refit->scale, 1.0f, 1e-5f);
}

TEST(FitToViewport, DegenerateBoxesAndHugeGroups) {
  EXPECT_FALSE(fit_displays_to_viewport({}, 25, 1920, 1080));
  const NativeViewportBaseline dot{{0, 0}, {3, 3, 3}};
  const auto tiny = fit_displays_to_viewport({&dot, 1}, 25, 1920, 1080);
  EXPECT_FLOAT_EQ(tiny->box_width, 0.001f);
  EXPECT_FLOAT_EQ(tiny->box_height, 0.001f);
  const NativeViewportBaseline huge{{10000, 5000}, {0, 0, 0}};
  EXPECT_FLOAT_EQ(fit_displays_to_viewport({&huge, 1}, 25, 1920, 1080)->scale, 0.01f);
  // A window of height 0 is taken as height 1.
  EXPECT_FLOAT_EQ(fit_displays_to_viewport({&dot, 1}, 25, 640, 0)->aspect, 640);
}

TEST(FovRelayout, TwoScreensGrowAndStayEdgeToEdge) {
  const std::vector<FovScreen> screens = {{{0, 0, 0}, {1920, 1080}}, {{3.5333335f, 0, 0}, {1920, 1080}}};
  const auto out = fov_relayout(screens, 25, 50, false);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_NEAR(out[0].size.width, 6.666667f, kTol);
  EXPECT_NEAR(out[0].size.height, 3.75f, kTol);
  expect_vec(out[0].translation, {0, 0, 0}, "left");
  expect_vec(out[1].translation, {6.766667f, 0, 0}, "right");
}

TEST(FovRelayout, DepthScalesWithTheAngleExceptInNativeMode) {
  const std::vector<FovScreen> screens = {{{0, 0, -2}, {1920, 1080}}};
  EXPECT_FLOAT_EQ(fov_relayout(screens, 25, 50, false)[0].translation.z, -4);
  EXPECT_FLOAT_EQ(fov_relayout(screens, 25, 50, true)[0].translation.z, -2);
  EXPECT_FLOAT_EQ(fov_relayout(screens, 0, 50, false)[0].translation.z, -2);  // old angle 0: ratio 1
}

TEST(FovRelayout, RowsStackDownwardsAndNearlyEqualHeightsShareARow) {
  // Listed right-to-left and bottom-first: the order of the input must not matter.
  const std::vector<FovScreen> screens = {
      {{9, -1, 0}, {1920, 1080}}, {{5, 0, 0}, {1920, 1080}}, {{1, 0.12f, 0}, {1920, 1080}}};
  const auto out = fov_relayout(screens, 25, 25, false);
  // Top row: the first member in joining order is at y 0; its leftmost keeps x 1, y 0.12.
  expect_vec(out[2].translation, {1, 0.12f, 0}, "top left");
  expect_vec(out[1].translation, {1 + 3.3333335f + 0.1f, 0.12f, 0}, "top right");
  // The row below: y of the row above (its first member's new y) - 0.9375 - 0.05 - 0.9375.
  expect_vec(out[0].translation, {9, 0.12f - 0.9375f - 0.05f - 0.9375f, 0}, "bottom");
  // Native gaps.
  const auto native = fov_relayout(screens, 25, 25, true);
  expect_vec(native[1].translation, {1 + 3.3333335f + 0.02f, 0.12f, 0}, "native top right");
  expect_vec(native[0].translation, {9, 0.12f - 0.9375f - 0.01f - 0.9375f, 0}, "native bottom");
}

common_qor::RenderingWindow monitor(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t w,
                                    std::uint32_t h) {
  common_qor::RenderingWindow m;
  m.id = id;
  m.name = "OUT-" + std::to_string(id);
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  return m;
}

std::vector<DisplayPosition> positions(std::initializer_list<std::tuple<std::uint32_t, std::int32_t, std::int32_t>> l) {
  std::vector<DisplayPosition> out;
  for (auto [id, x, y] : l) out.push_back({id, "OUT-" + std::to_string(id), x, y});
  return out;
}

TEST(DisplaySync, SideBySideScreensPutTheirMonitorsSideBySide) {
  const std::vector<common_qor::RenderingWindow> os = {monitor(2, 0, 0, 2560, 1440), monitor(1, 2560, 0, 1920, 1080)};
  const std::vector<SyncEntry> screens = {{2, 3.5f, 0}, {1, 0, 0}};
  const auto plan = plan_display_sync(screens, os);
  EXPECT_EQ(plan.positions, positions({{1, 0, 0}, {2, 1920, 0}}));
  ASSERT_EQ(plan.rows.size(), 1u);
  EXPECT_EQ(plan.lines.front(), "Syncing display positions");
  EXPECT_EQ(plan.lines.back(), "Syncing display 2 from ZiVivaz (3.5, 0) to display position (1920, 0)");
  EXPECT_EQ(plan.lines[1], "ZiVivaz positions: [SyncEntry { id: 2, x: 3.5, y: 0.0 }, SyncEntry { id: 1, x: 0.0, y: 0.0 }]");

  // A third monitor that no screen shows stays, and the rows start right of it.
  const std::vector<common_qor::RenderingWindow> three = {monitor(3, 0, 0, 2560, 1440), monitor(1, 2560, 0, 1920, 1080),
                                                          monitor(2, 4480, 0, 1920, 1080)};
  EXPECT_EQ(plan_display_sync(screens, three).positions, positions({{3, 0, 0}, {1, 2560, 0}, {2, 4480, 0}}));
}

TEST(DisplaySync, StackedScreensStackUpwards) {
  const std::vector<common_qor::RenderingWindow> os = {monitor(1, 0, 0, 1920, 1080), monitor(2, 1920, 0, 1920, 1080)};
  // y differs by 0.12: one row for the re-layout, two for the sync.
  const std::vector<SyncEntry> screens = {{1, 0, 0}, {2, 0, 0.12f}};
  const auto plan = plan_display_sync(screens, os);
  ASSERT_EQ(plan.rows.size(), 2u);
  EXPECT_EQ(plan.positions, positions({{2, 0, -1080}, {1, 0, 0}}));
  EXPECT_NE(std::find(plan.lines.begin(), plan.lines.end(),
                      "Grouped into 2 rows: [[SyncEntry { id: 2, x: 0.0, y: 0.12 }], [SyncEntry { id: 1, x: 0.0, y: 0.0 }]]"),
            plan.lines.end());
}

TEST(DisplaySync, PickedWindowsAreLeftOutAndOneMonitorIsNotEnough) {
  const std::vector<common_qor::RenderingWindow> os = {monitor(1, 0, 0, 1920, 1080)};
  const std::vector<SyncEntry> screens = {{1, 0, 0}, {77, 4, 0}};
  const auto plan = plan_display_sync(screens, os);
  EXPECT_TRUE(plan.positions.empty());
  EXPECT_EQ(plan.lines, (std::vector<std::string>{"Syncing display positions", "Failed to find display for entity: 77",
                                                   "Not enoughZiVivaz positions to sync"}));
}

TEST(DisplaySync, TheRenderersMonitorIsTheOneUnderItsWindowsCentre) {
  const std::vector<common_qor::RenderingWindow> os = {monitor(1, 0, 0, 1920, 1080), monitor(2, 1920, 0, 1920, 1080)};
  struct Case {
    const char* what;
    std::int32_t x, y;
    std::uint32_t width, height;
    std::optional<std::uint32_t> expect;
  };
  for (const Case& c : {Case{"covering the second", 1920, 0, 1920, 1080, 2u},
                        Case{"mostly on the first", 100, 100, 2000, 500, 1u},
                        Case{"centre on the edge goes right", 1000, 0, 1840, 1080, 2u},
                        Case{"off every monitor", 4000, 0, 800, 600, std::nullopt}}) {
    SCOPED_TRACE(c.what);
    const auto found = monitor_under(os, c.x, c.y, c.width, c.height);
    ASSERT_EQ(found.has_value(), c.expect.has_value());
    if (found) {
      EXPECT_EQ(found->id, *c.expect);
    }
  }
}

}  // namespace
}  // namespace kx::tarvel::rendering_window_manager
