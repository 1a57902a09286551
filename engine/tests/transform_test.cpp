#include "engine/transform.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "engine/app.hpp"

namespace kx::engine {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void expect_near(const Vec3& a, const Vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Quat, RecordOrderIsXyzw) {
  const Quat q = quat_from_xyzw(0.1f, 0.2f, 0.3f, 0.9f);
  EXPECT_FLOAT_EQ(q.x, 0.1f);
  EXPECT_FLOAT_EQ(q.w, 0.9f);
  EXPECT_EQ(quat_to_xyzw(q), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.9f}));
  EXPECT_EQ(quat_from_xyzw({0, 0, 0, 1}), quat_identity());
}

TEST(Euler, YxzAppliesYawThenPitchThenRollAndRoundTrips) {
  // Yaw turns forward (-Z) towards -X; pitch then tips it up.
  const Quat yaw = from_euler_yxz(kPi / 2, 0, 0);
  expect_near(yaw * Vec3(0, 0, -1), Vec3(-1, 0, 0));
  const Quat q = from_euler_yxz(0.3f, -0.4f, 1.1f);
  const Quat expected = quat_from_axis_angle(Vec3(0, 1, 0), 0.3f) * quat_from_axis_angle(Vec3(1, 0, 0), -0.4f) *
                        quat_from_axis_angle(Vec3(0, 0, 1), 1.1f);
  EXPECT_NEAR(std::abs(glm::dot(q, expected)), 1.0f, 1e-6f);

  const Vec3 cases[] = {{0, 0, 0}, {0.3f, -0.4f, 1.1f}, {-2.5f, 1.2f, -3.0f}, {3.0f, -1.5f, 0.2f}};
  for (const Vec3& c : cases) expect_near(to_euler_yxz(from_euler_yxz(c.x, c.y, c.z)), c, 1e-4f);
  // Straight up: roll folds into yaw, the rotation stays the same.
  const Quat up = from_euler_yxz(0.5f, kPi / 2, 0.2f);
  const Vec3 e = to_euler_yxz(up);
  EXPECT_NEAR(e.y, kPi / 2, 1e-3f);
  EXPECT_NEAR(e.z, 0.0f, 1e-6f);
  EXPECT_NEAR(std::abs(glm::dot(from_euler_yxz(e.x, e.y, e.z), up)), 1.0f, 1e-5f);
}

TEST(Transform, LookingAtPointsForwardAtTheTarget) {
  const Transform t = Transform::from_xyz(0, 0, 5).looking_at(Vec3(0, 0, 0), Vec3(0, 1, 0));
  expect_near(t.forward(), Vec3(0, 0, -1));
  expect_near(t.up(), Vec3(0, 1, 0));
  const Transform side = Transform::identity().looking_to(Vec3(1, 0, 0), Vec3(0, 1, 0));
  expect_near(side.forward(), Vec3(1, 0, 0));
  expect_near(side.right(), Vec3(0, 0, 1));
  // Up parallel to the view, or a target at the own position: still a valid
  // rotation.
  const Transform down = Transform::identity().looking_to(Vec3(0, -1, 0), Vec3(0, 1, 0));
  expect_near(down.forward(), Vec3(0, -1, 0));
  EXPECT_NEAR(glm::length(down.rotation), 1.0f, 1e-6f);
  EXPECT_EQ(Transform::identity().looking_at(Vec3(0), Vec3(0, 1, 0)).rotation, quat_identity());
}

TEST(Transform, MatrixRoundTripAndHierarchy) {
  Transform parent = Transform::from_xyz(1, 2, 3);
  parent.rotation = from_euler_yxz(0.7f, 0.1f, -0.2f);
  parent.scale = Vec3(2.0f);
  const Transform child = Transform::from_xyz(0, 0, -1);
  const Transform back = Transform::from_matrix(parent.compute_matrix());
  expect_near(back.translation, parent.translation);
  expect_near(back.scale, parent.scale);
  EXPECT_NEAR(std::abs(glm::dot(back.rotation, parent.rotation)), 1.0f, 1e-6f);

  World w;
  const Entity p = w.spawn(parent);
  const Entity c = w.spawn(child);
  const Entity orphan = w.spawn(Transform::from_xyz(9, 9, 9));
  w.add_child(p, c);
  propagate_transforms(w);
  expect_near(w.get<GlobalTransform>(c)->translation(), parent.mul_transform(child).translation);
  expect_near(w.get<GlobalTransform>(c)->translation(), parent.transform_point(Vec3(0, 0, -1)));
  expect_near(w.get<GlobalTransform>(orphan)->translation(), Vec3(9, 9, 9));
}

}  // namespace
}  // namespace kx::engine
