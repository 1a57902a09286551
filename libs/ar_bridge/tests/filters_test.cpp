#include <gtest/gtest.h>

#include <cmath>

#include "ar_bridge/imu_filter.hpp"
#include "ar_drivers/orientation.hpp"

using namespace kx::ar_bridge;
using kx::ar_drivers::quat_to_euler_yxz;

namespace {

DVec3 gravity_estimate(const DQuat& q) {
  return {2.0 * (q.x * q.z - q.w * q.y), 2.0 * (q.w * q.x + q.y * q.z), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
}

const DVec3 kTilted{0.0, 0.5, std::sqrt(3.0) / 2.0};  // gravity seen by a sensor tilted 30 degrees about x

}  // namespace

TEST(MadgwickMahony, HandComputedSingleSteps) {
  // Madgwick from the identity: F = (0, -0.6, 0.2), s = (w 0, x -1.2, y 0, z 0),
  // qdot.x = 0.5 * 0.1 + beta = 0.15, q = normalize((0.0015, 0, 0, 1)).
  Madgwick m{DQuat{}, 0.01, 0.1};
  auto q = madgwick_update_imu(m, {0.1, 0.0, 0.0}, {0.0, 3.0, 4.0});
  ASSERT_TRUE(q);
  const double n = std::sqrt(1.0 + 0.0015 * 0.0015);
  EXPECT_NEAR(q->x, 0.0015 / n, 1e-15);
  EXPECT_NEAR(q->w, 1.0 / n, 1e-15);
  EXPECT_EQ(q->y, 0.0);
  EXPECT_EQ(q->z, 0.0);

  // Mahony from the identity: v = (0, 0, 1), e = a x v = (0.6, 0, 0),
  // e_int = 0.006, g' = 1 * 0.6 + 0.5 * 0.006 = 0.603, q = normalize((0.003015, 0, 0, 1)).
  Mahony h{DQuat{}, 0.01, 1.0, 0.5, DVec3{}};
  q = mahony_update_imu(h, {0.0, 0.0, 0.0}, {0.0, 0.6, 0.8});
  ASSERT_TRUE(q);
  const double n2 = std::sqrt(1.0 + 0.003015 * 0.003015);
  EXPECT_NEAR(q->x, 0.003015 / n2, 1e-15);
  EXPECT_NEAR(q->w, 1.0 / n2, 1e-15);
  EXPECT_NEAR(h.e_int.x, 0.006, 1e-15);
}

TEST(MadgwickMahony, RestAndFailures) {
  const DVec3 zero{};
  const DVec3 up{0.0, 0.0, 1.0};
  const DVec3 field{0.4, 0.0, 0.9};  // in the x-z plane, x >= 0
  Madgwick m{};
  Mahony h{DQuat{}, 0.01, 1.0, 0.0, DVec3{}};
  for (int i = 0; i < 10; ++i) {
    madgwick_update_imu(m, zero, up);
    madgwick_update_marg(m, zero, up, field);
    mahony_update_imu(h, zero, up);
    mahony_update_marg(h, zero, up, field);
  }
  EXPECT_NEAR(m.q.w, 1.0, 1e-12);
  EXPECT_NEAR(h.q.w, 1.0, 1e-12);

  // Zero vectors fail without touching the state.
  Mahony before = h;
  EXPECT_FALSE(mahony_update_imu(h, {1, 1, 1}, zero));
  EXPECT_FALSE(mahony_update_marg(h, {1, 1, 1}, up, zero));
  EXPECT_FALSE(madgwick_update_marg(m, {1, 1, 1}, up, zero));
  EXPECT_EQ(h.q.x, before.q.x);
  EXPECT_EQ(h.e_int.x, before.e_int.x);

  // With ki = 0 the integral error still accumulates.
  mahony_update_imu(h, zero, kTilted);
  EXPECT_NE(h.e_int.x, 0.0);
}

TEST(MadgwickMahony, StationarySensorConvergesToGravity) {
  // Madgwick's normalised gradient step leaves a limit cycle of about
  // beta * T, hence the small gain and the looser bound.
  Madgwick m{DQuat{}, 0.01, 0.05};
  Mahony h{DQuat{}, 0.01, 2.0, 0.0, DVec3{}};
  for (int i = 0; i < 3000; ++i) {
    madgwick_update_imu(m, {}, kTilted);
    mahony_update_imu(h, {}, kTilted);
  }
  for (auto [q, bound] : {std::pair{m.q, 2e-3}, std::pair{h.q, 1e-6}}) {
    DVec3 v = gravity_estimate(q);
    EXPECT_NEAR(v.x, kTilted.x, bound);
    EXPECT_NEAR(v.y, kTilted.y, bound);
    EXPECT_NEAR(v.z, kTilted.z, bound);
  }
}

TEST(ImuFilters, ConstantRateIntegratesToTheExpectedAngle) {
  // 0.5 rad/s for 2 s about the sensor axis that maps to the renderer's Y.
  PlainFilter plain;
  MadgwickFilter madgwick(0.1);
  MahonyFilter mahony(1.0, 0.1);
  const glm::vec3 gyro{0.0f, 0.0f, 0.5f};
  const glm::vec3 accel{0.0f, 0.0f, 1.0f};
  for (ImuFilter* f : std::initializer_list<ImuFilter*>{&plain, &madgwick, &mahony}) {
    std::optional<glm::quat> q;
    for (int i = 0; i < 200; ++i) q = f->update(gyro, accel, std::nullopt, 0.01f);
    ASSERT_TRUE(q);
    auto e = quat_to_euler_yxz(*q);
    EXPECT_NEAR(e.yaw, 1.0f, 2e-4f);
    EXPECT_NEAR(e.pitch, 0.0f, 1e-4f);
    EXPECT_NEAR(e.roll, 0.0f, 1e-4f);
  }
  // The plain filter's other axes: x turns pitch the other way, y turns roll.
  PlainFilter p2;
  auto q = p2.update({0.3f, 0.0f, 0.0f}, {}, std::nullopt, 0.5f);
  EXPECT_NEAR(quat_to_euler_yxz(*q).pitch, -0.15f, 1e-6f);
  PlainFilter p3;
  q = p3.update({0.0f, 0.3f, 0.0f}, {}, std::nullopt, 0.5f);
  EXPECT_NEAR(quat_to_euler_yxz(*q).roll, 0.15f, 1e-6f);
}

TEST(ImuFilters, PlainFilterEdgeCases) {
  PlainFilter f;
  f.update({1.0f, 0.0f, 0.0f}, {}, std::nullopt, 0.1f);
  auto same = f.update({5.0f, 5.0f, 5.0f}, {}, std::nullopt, 0.0f);
  auto again = f.update({5.0f, 5.0f, 5.0f}, {}, std::nullopt, -1.0f);
  EXPECT_EQ(*same, *again) << "dt <= 0 returns the stored orientation";
  EXPECT_FALSE(f.update({NAN, 0.0f, 0.0f}, {}, std::nullopt, 0.01f));
  EXPECT_EQ(*f.update({}, {}, std::nullopt, 0.0f), *same) << "a not-a-number step is not kept";
  f.reset();
  EXPECT_EQ(f.update({}, {}, std::nullopt, 0.0f)->w, 1.0f);
}

TEST(ImuFilters, MadgwickKeepsTheFirstSamplePeriodUntilReset) {
  // Same inputs, different dt after the first step: identical output while
  // the first period holds.
  MadgwickFilter a(0.0), b(0.0);
  const glm::vec3 g{0.0f, 0.0f, 1.0f}, up{0.0f, 0.0f, 1.0f};
  a.update(g, up, std::nullopt, 0.02f);
  b.update(g, up, std::nullopt, 0.02f);
  auto qa = a.update(g, up, std::nullopt, 0.02f);
  auto qb = b.update(g, up, std::nullopt, 0.05f);
  EXPECT_EQ(*qa, *qb);
  EXPECT_NEAR(quat_to_euler_yxz(*qa).yaw, 4.0f * std::atan(0.01f), 1e-6f);
  EXPECT_FALSE(a.update(g, {0.0f, 0.0f, 0.0f}, std::nullopt, 0.02f)) << "zero accelerometer: nothing";
  a.reset();
  auto qr = a.update(g, up, std::nullopt, 0.05f);
  EXPECT_NEAR(quat_to_euler_yxz(*qr).yaw, 2.0f * std::atan(0.025f), 1e-6f) << "after reset: identity and a new period";
}

TEST(FusionAhrs, StationarySensorConvergesToGravityAfterTheRamp) {
  FusionAhrs ahrs(FusionAhrsSettings{FusionConvention::Ned, 0.5f, 2000.0f, 10.0f, 10.0f, 1000});
  const FVec3 accel{0.5f, 0.0f, -0.8660254f};  // NED: at rest the sensor reads -1 g on z
  EXPECT_EQ(ahrs.ramped_gain(), 10.0f);
  for (int i = 0; i < 500; ++i) ahrs.update_no_magnetometer({}, accel, 0.01f);
  EXPECT_FALSE(ahrs.initialising()) << "the start-up ramp lasts 3 s";
  EXPECT_EQ(ahrs.ramped_gain(), 0.5f);
  const auto& q = ahrs.quaternion();
  const float gx = 2.0f * (q.w * q.y - q.x * q.z), gy = -2.0f * (q.y * q.z + q.w * q.x),
              gz = 1.0f - 2.0f * (q.w * q.w + q.z * q.z);
  EXPECT_NEAR(gx, accel.x, 1e-4f);
  EXPECT_NEAR(gy, accel.y, 1e-4f);
  EXPECT_NEAR(gz, accel.z, 1e-4f);
}

TEST(FusionAhrs, RejectionRangeAndReset) {
  FusionAhrs ahrs(FusionAhrsSettings{FusionConvention::Ned, 0.5f, 100.0f, 10.0f, 10.0f, 50});
  const FVec3 level{0.0f, 0.0f, -1.0f};
  for (int i = 0; i < 400; ++i) ahrs.update_no_magnetometer({}, level, 0.01f);
  // A sideways acceleration far from gravity is ignored...
  ahrs.update_no_magnetometer({}, {1.0f, 0.0f, -0.2f}, 0.01f);
  EXPECT_TRUE(ahrs.accelerometer_ignored());
  // ...until it lasts longer than the recovery trigger period.
  for (int i = 0; i < 60; ++i) ahrs.update_no_magnetometer({}, {1.0f, 0.0f, -0.2f}, 0.01f);
  EXPECT_FALSE(ahrs.accelerometer_ignored());

  // A rate beyond the gyroscope range restarts the gain ramp, keeping the orientation.
  const FQuatWxyz before = ahrs.quaternion();
  ahrs.update({0.0f, 0.0f, 200.0f}, level, {}, 0.0f);
  EXPECT_TRUE(ahrs.initialising());
  EXPECT_TRUE(ahrs.angular_rate_recovery());
  EXPECT_NEAR(ahrs.quaternion().w, before.w, 1e-3f);

  ahrs.reset();
  EXPECT_EQ(ahrs.quaternion().w, 1.0f);
  EXPECT_TRUE(ahrs.initialising());
}

TEST(ImuFilters, FusionAhrsFilterOutputAtRest) {
  // Level and still in NED: the library stays at the identity; the filter
  // gives the half turn about x that its output mapping puts in front.
  FusionAhrsFilter f(FusionAhrsParams{0.5f, 2000.0f, 10.0f, 10.0f});
  std::optional<glm::quat> q;
  for (int i = 0; i < 10; ++i) q = f.update({}, {0.0f, 0.0f, -1.0f}, std::nullopt, 0.01f);
  ASSERT_TRUE(q);
  EXPECT_NEAR(q->x, 1.0f, 1e-6f);
  EXPECT_NEAR(q->w, 0.0f, 1e-6f);
}

TEST(ImuFilters, FusionAhrsFilterStaysFiniteOnAnExactlyLevelGravityVector) {
  // Gravity straight along +z is exactly opposite to where the filter starts
  // looking for it: the correction has no cross product to follow.
  FusionAhrsFilter f(FusionAhrsParams{0.5f, 2000.0f, 10.0f, 10.0f});
  const glm::vec3 up{0.0f, 0.0f, 9.81f};
  auto finite = [](const glm::quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
  };
  std::optional<glm::quat> q;
  for (int i = 0; i < 500; ++i) {
    q = f.update({}, up, std::nullopt, 0.01f);
    ASSERT_TRUE(q && finite(*q)) << "sample " << i;
  }
  // At rest the output settles level: no pitch, no roll, no half turn.
  const auto rest = quat_to_euler_yxz(*q);
  EXPECT_NEAR(rest.pitch, 0.0f, 1e-3f);
  EXPECT_NEAR(rest.roll, 0.0f, 1e-3f);
  EXPECT_NEAR(std::abs(q->w), 1.0f, 1e-3f);

  // A constant rate about the sensor axis of the renderer's yaw: the yaw
  // follows the integrated rate, 0.5 rad/s for 2 s.
  for (int i = 0; i < 200; ++i) {
    q = f.update({0.0f, 0.0f, 0.5f}, up, std::nullopt, 0.01f);
    ASSERT_TRUE(q && finite(*q)) << "sample " << i;
  }
  const auto turned = quat_to_euler_yxz(*q);
  EXPECT_NEAR(std::abs(turned.yaw - rest.yaw), 1.0f, 0.01f);
  EXPECT_NEAR(turned.pitch, 0.0f, 1e-3f);
  EXPECT_NEAR(turned.roll, 0.0f, 1e-3f);
}

TEST(FusionAhrs, MagnetometerAlongGravityGivesNoHeadingCorrection) {
  FusionAhrs ahrs(FusionAhrsSettings{FusionConvention::Ned, 0.5f, 2000.0f, 10.0f, 10.0f, 1000});
  for (int i = 0; i < 100; ++i) ahrs.update({}, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.5f}, 0.01f);
  const auto& q = ahrs.quaternion();
  EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
  EXPECT_NEAR(q.w, 1.0f, 1e-6f);
}
