#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "plugins/rendering_window_manager/screen_mesh.hpp"

namespace kx::tarvel::rendering_window_manager {
namespace {

constexpr float kTol = 1e-5f;

void expect_vec(const engine::Vec3& got, const engine::Vec3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, kTol) << what;
  EXPECT_NEAR(got.y, want.y, kTol) << what;
  EXPECT_NEAR(got.z, want.z, kTol) << what;
}

/// Every triangle winds counter-clockwise when seen from the side its
/// vertex normals point to.
void expect_front_faces_follow_normals(const ScreenMeshData& m) {
  for (std::size_t t = 0; t < m.indices.size(); t += 3) {
    const auto& a = m.positions[m.indices[t]];
    const auto& b = m.positions[m.indices[t + 1]];
    const auto& c = m.positions[m.indices[t + 2]];
    const engine::Vec3 face = glm::cross(b - a, c - a);
    EXPECT_GT(glm::dot(face, m.normals[m.indices[t]]), 0.0f) << "triangle " << t / 3;
  }
}

TEST(ScreenMesh, FlatGridOfAWideScreen) {
  const float w = 3.3333333f, h = 1.875f;
  const ScreenMeshData m = build_screen_mesh(w, h, 0.0f);
  // floor(3.3333333 x 10 x 0.1) = 3, raised to 4 columns; floor(18.75) = 18 rows.
  EXPECT_EQ(m.columns, 4u);
  EXPECT_EQ(m.rows, 18u);
  ASSERT_EQ(m.positions.size(), 5u * 19u);
  ASSERT_EQ(m.normals.size(), m.positions.size());
  ASSERT_EQ(m.uvs.size(), m.positions.size());
  ASSERT_EQ(m.indices.size(), 4u * 18u * 6u);
  for (std::size_t i = 0; i < m.positions.size(); ++i) {
    EXPECT_EQ(m.positions[i].z, 0.0f);
    EXPECT_EQ(m.normals[i], engine::Vec3(0, 0, -1));
  }
  // Row 0 is the bottom edge with v = 0; x runs from -w/2 to w/2.
  expect_vec(m.positions.front(), {-w / 2, -h / 2, 0}, "first");
  expect_vec(m.positions[4], {w / 2, -h / 2, 0}, "end of row 0");
  expect_vec(m.positions.back(), {w / 2, h / 2, 0}, "last");
  expect_vec(m.positions[5 + 2], {0, -h / 2 + h / 18, 0}, "row 1 middle");
  EXPECT_EQ(m.uvs.front(), glm::vec2(0, 0));
  EXPECT_EQ(m.uvs[5 + 2], glm::vec2(0.5f, 1.0f / 18));
  EXPECT_EQ(m.uvs.back(), glm::vec2(1, 1));
  // The first quad: (k, k + D, k + 1) and (k + 1, k + D, k + D + 1), D = 5.
  EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin(), m.indices.begin() + 12),
            (std::vector<std::uint32_t>{0, 5, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7}));
  expect_front_faces_follow_normals(m);
}

TEST(ScreenMesh, HalfCylinderKeepsTheWidthAsArcLength) {
  const float w = 3.0f, r = 3.0f / 3.1415927f;
  const ScreenMeshData m = build_screen_mesh(w, 1.0f, 1.0f);
  ASSERT_EQ(m.columns, 30u);
  ASSERT_EQ(m.rows, 10u);
  // Outermost columns at x = +-3/pi, z = -3/pi, facing each other.
  expect_vec(m.positions[0], {-r, -0.5f, -r}, "left edge");
  expect_vec(m.positions[30], {r, -0.5f, -r}, "right edge");
  expect_vec(m.normals[0], {1, 0, 0}, "left normal");
  expect_vec(m.normals[30], {-1, 0, 0}, "right normal");
  // The middle column stays in the z = 0 plane facing -Z.
  expect_vec(m.positions[15], {0, -0.5f, 0}, "middle");
  expect_vec(m.normals[15], {0, 0, -1}, "middle normal");
  float arc = 0;
  for (std::uint32_t i = 1; i <= m.columns; ++i) arc += glm::length(m.positions[i] - m.positions[i - 1]);
  EXPECT_NEAR(arc, w, w * 0.001f);
  for (const auto& p : m.positions) EXPECT_NEAR(std::hypot(p.x, p.z + r), r, kTol);
  expect_front_faces_follow_normals(m);
}

TEST(ScreenMesh, CurvatureIsClampedAndGridSizesAreBounded) {
  auto same = [](const ScreenMeshData& a, const ScreenMeshData& b) {
    return a.positions == b.positions && a.normals == b.normals && a.uvs == b.uvs && a.indices == b.indices;
  };
  EXPECT_TRUE(same(build_screen_mesh(2, 1, -0.5f), build_screen_mesh(2, 1, 0)));
  EXPECT_TRUE(same(build_screen_mesh(2, 1, 1.5f), build_screen_mesh(2, 1, 1)));
  struct Case {
    float width, height, curvature;
    std::uint32_t columns, rows;
  };
  const Case cases[] = {
      {10, 1, 1, 64, 10},     // floor(100) columns, capped
      {4, 0.05f, 0, 4, 1},    // floor(0.5) rows, raised to 1
      {0.3f, 2, 0, 4, 20},    // floor(0.3) columns, raised to 4
      {-1, 1, 0.5f, 4, 10},   // a negative product saturates to 0
      {5, 2, 0.5f, 25, 20},
  };
  for (const auto& c : cases) {
    const auto m = build_screen_mesh(c.width, c.height, c.curvature);
    EXPECT_EQ(m.columns, c.columns) << c.width << " " << c.curvature;
    EXPECT_EQ(m.rows, c.rows) << c.height;
    EXPECT_EQ(m.positions.size(), static_cast<std::size_t>(c.columns + 1) * (c.rows + 1));
  }
}

}  // namespace
}  // namespace kx::tarvel::rendering_window_manager
