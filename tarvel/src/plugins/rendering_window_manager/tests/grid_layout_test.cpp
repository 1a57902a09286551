#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "plugins/rendering_window_manager/layout.hpp"

namespace kx::tarvel::rendering_window_manager {
namespace {

constexpr float kTol = 1e-5f;
const PixelSize kFullHd{1920, 1080};

void expect_vec(const engine::Vec3& got, const engine::Vec3& want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, kTol) << what;
  EXPECT_NEAR(got.y, want.y, kTol) << what;
  EXPECT_NEAR(got.z, want.z, kTol) << what;
}

void expect_quat(const engine::Quat& got, const engine::Quat& want, const std::string& what) {
  const auto g = engine::quat_to_xyzw(got), w = engine::quat_to_xyzw(want);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(g[i], w[i], 1e-6f) << what << " component " << i;
}

engine::Quat turned(float angle) {
  // The half turn about X, then the turn about Y.
  return screen_rotation() * engine::quat_from_axis_angle(engine::Vec3(0, 1, 0), angle);
}

TEST(ScreenWorldSize, LongerSideFollowsTheAngle) {
  const ScreenSize wide = screen_world_size(1920, 1080, 25);
  EXPECT_FLOAT_EQ(wide.width, 3.3333335f);
  EXPECT_FLOAT_EQ(wide.height, 1.875f);
  const ScreenSize portrait = screen_world_size(1080, 1920, 25);
  EXPECT_FLOAT_EQ(portrait.height, 3.3333335f);
  EXPECT_FLOAT_EQ(portrait.width, 1.875f);
  EXPECT_EQ(screen_world_size(0, 0, 25), (ScreenSize{0, 0}));
  EXPECT_FALSE(size_changed({0.25f, 2}, {std::nextafter(0.25f, 1.0f), 2}));
  EXPECT_FALSE(size_changed({0.25f, 2}, {0.25f, 2}));
  EXPECT_TRUE(size_changed({1, 2}, {1, 2.001f}));
}

TEST(GridPositions, TwoRowsOfThreeAreBentAroundTheViewer) {
  const std::vector<PixelSize> items(4, kFullHd);
  const auto p = grid_positions(items, 3, 25, false);
  ASSERT_EQ(p.size(), 4u);
  const float third = 1.0471976f;
  expect_vec(p[0].translation, {0.8333334f, 0, 0.05f}, "row 0 col 0");
  expect_quat(p[0].rotation, turned(-third), "col 0");
  expect_vec(p[1].translation, {3.4333334f, 0, -2.5f}, "row 0 col 1");
  expect_quat(p[1].rotation, screen_rotation(), "col 1");
  expect_vec(p[2].translation, {6.0333333f, 0, 0.05f}, "row 0 col 2");
  expect_quat(p[2].rotation, turned(third), "col 2");
  expect_vec(p[3].translation, {0.8333334f, -1.925f, 0.05f}, "row 1 col 0");
  for (const auto& g : p) {
    EXPECT_FLOAT_EQ(g.size.width, 3.3333335f);
    EXPECT_FLOAT_EQ(g.size.height, 1.875f);
  }
}

TEST(GridPositions, FlatGridsAndOneColumn) {
  const std::vector<PixelSize> four(4, kFullHd), three(3, kFullHd);
  const auto square = grid_positions(four, 2, 25, false);
  const engine::Vec3 want[] = {{0, 0, 0}, {3.4333334f, 0, 0}, {0, -1.925f, 0}, {3.4333334f, -1.925f, 0}};
  for (int i = 0; i < 4; ++i) {
    expect_vec(square[i].translation, want[i], "2x2 item " + std::to_string(i));
    expect_quat(square[i].rotation, screen_rotation(), "2x2");
  }
  // One column, three rows: curved with the centre column 0.
  const auto column = grid_positions(three, 1, 25, false);
  for (int i = 0; i < 3; ++i) {
    expect_vec(column[i].translation, {0, -1.925f * i, -2.5f}, "column item " + std::to_string(i));
    expect_quat(column[i].rotation, screen_rotation(), "column");
  }
  // Native 3DoF: small gaps, never bent.
  const auto native = grid_positions(three, 3, 25, true);
  for (int i = 0; i < 3; ++i) {
    expect_vec(native[i].translation, {i * (0.02f + 3.3333335f), 0, 0}, "native item " + std::to_string(i));
    expect_quat(native[i].rotation, screen_rotation(), "native");
  }
}

TEST(GridPositions, ZeroOrNegativeColumnsMakeOneRowAndEachItemUsesItsOwnWidth) {
  const std::vector<PixelSize> items = {{1920, 1080}, {1000, 1000}};
  for (std::int32_t columns : {0, -3, 2, 9}) {
    const auto p = grid_positions(items, columns, 25, false);
    ASSERT_EQ(p.size(), 2u);
    expect_vec(p[0].translation, {0, 0, 0}, "first, columns " + std::to_string(columns));
    // x = col x (gap + the item's own width)
    expect_vec(p[1].translation, {0.1f + 3.3333335f, 0, 0}, "second, columns " + std::to_string(columns));
  }
  EXPECT_TRUE(grid_positions({}, 3, 25, false).empty());
}

TEST(ResetGridSize, NearestSquareFromTheTable) {
  const std::pair<std::size_t, std::pair<std::int32_t, std::int32_t>> cases[] = {
      {0, {0, 0}}, {1, {1, 1}}, {2, {1, 2}}, {3, {2, 2}}, {4, {2, 2}}, {5, {2, 3}},
      {6, {2, 3}}, {7, {3, 3}}, {9, {3, 3}}, {10, {4, 3}}, {17, {5, 4}}};
  for (const auto& [n, want] : cases) EXPECT_EQ(reset_grid_size(n, std::nullopt), want) << n << " screens";
  EXPECT_EQ(reset_grid_size(5, std::pair{1, 5}), (std::pair{1, 5}));
}

common_qor::RenderingWindow window(std::uint32_t id, std::uint32_t w, std::uint32_t h) {
  common_qor::RenderingWindow rw;
  rw.id = id;
  rw.name = "w" + std::to_string(id);
  rw.width = w;
  rw.height = h;
  return rw;
}

common_qor::ArDisplaySetupState state(std::uint32_t w, std::uint32_t h) {
  common_qor::ArDisplaySetupState s;
  s.rendering_window = window(900, w, h);
  return s;
}

std::vector<std::pair<std::size_t, std::uint32_t>> matched(const std::vector<SetupMatch>& m) {
  std::vector<std::pair<std::size_t, std::uint32_t>> out;
  for (const auto& x : m) out.emplace_back(x.state, x.window.id);
  return out;
}

TEST(SavedSetup, StatesTakeWindowsOfTheirSizeElseTheLastOne) {
  const std::vector<common_qor::ArDisplaySetupState> states = {state(1920, 1080), state(2560, 1440)};
  EXPECT_EQ(matched(match_saved_setup(states, {window(1, 2560, 1440), window(2, 1920, 1080)})),
            (std::vector<std::pair<std::size_t, std::uint32_t>>{{0, 2}, {1, 1}}));
  EXPECT_EQ(matched(match_saved_setup(states, {window(1, 1280, 720), window(2, 3840, 2160)})),
            (std::vector<std::pair<std::size_t, std::uint32_t>>{{0, 2}, {1, 1}}));
  // The matched window is the available one, not the saved record.
  EXPECT_EQ(match_saved_setup(states, {window(7, 1920, 1080)})[0].window.name, "w7");
}

TEST(SavedSetup, StatesBeyondTheAvailableWindowsAreSkipped) {
  const std::vector<common_qor::ArDisplaySetupState> states = {state(1920, 1080), state(1920, 1080),
                                                               state(800, 600)};
  EXPECT_EQ(matched(match_saved_setup(states, {window(1, 1920, 1080), window(2, 800, 600)})),
            (std::vector<std::pair<std::size_t, std::uint32_t>>{{0, 1}, {1, 2}}));
  EXPECT_TRUE(match_saved_setup(states, {}).empty());
}

TEST(ZoomOut, EightUnitsBehindTheMeanAndNothingWithoutScreens) {
  const std::vector<engine::Vec3> screens = {{0, 0, 0}, {4, 0, 0}};
  EXPECT_EQ(zoom_out_target(screens), engine::Vec3(2, 0, 8));
  const std::vector<engine::Vec3> three = {{1, 2, -3}, {3, 4, -1}, {-1, 0, 1}};
  EXPECT_EQ(zoom_out_target(three), engine::Vec3(1, 2, 7));
  EXPECT_FALSE(zoom_out_target({}));
}

}  // namespace
}  // namespace kx::tarvel::rendering_window_manager
