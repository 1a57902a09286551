#pragma once
// Madgwick's gradient-descent filter and Mahony's nonlinear complementary
// filter, each with an IMU step (gyroscope + accelerometer) and a MARG step
// (+ magnetometer). Double precision, fixed sample period.
//
// Quaternions are (x, y, z, w), Hamilton product. A step fails, leaving the
// state untouched, when the accelerometer (or, in MARG steps, the
// magnetometer) vector is zero; a not-a-number input propagates.

#include <optional>

namespace kx::ar_bridge {

struct DVec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};
struct DQuat {
  double x = 0.0, y = 0.0, z = 0.0, w = 1.0;
};

struct Madgwick {
  DQuat q{};
  double sample_period = 0.01;
  double beta = 0.1;
};

struct Mahony {
  DQuat q{};
  double sample_period = 0.01;
  double kp = 0.5;
  double ki = 0.0;
  DVec3 e_int{};
};

std::optional<DQuat> madgwick_update_imu(Madgwick& f, const DVec3& g, const DVec3& a);
std::optional<DQuat> madgwick_update_marg(Madgwick& f, const DVec3& g, const DVec3& a, const DVec3& m);
std::optional<DQuat> mahony_update_imu(Mahony& f, const DVec3& g, const DVec3& a);
std::optional<DQuat> mahony_update_marg(Mahony& f, const DVec3& g, const DVec3& a, const DVec3& m);

}  // namespace kx::ar_bridge
