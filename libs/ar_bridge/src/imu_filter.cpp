#include "ar_bridge/imu_filter.hpp"

#include <cmath>

namespace kx::ar_bridge {
namespace {

bool any_nan(const glm::quat& q) { return std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w); }

glm::quat axis_angle(float ax, float ay, float az, float angle) {
  const float s = std::sin(angle * 0.5f);
  return glm::quat(std::cos(angle * 0.5f), ax * s, ay * s, az * s);
}

/// The filters' frame to the renderer's: (x, y, z, w) -> (-x, z, y, w).
glm::quat remap(float x, float y, float z, float w) {
  glm::quat r(w, -x, z, y);
  if (any_nan(r)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return r;
}

DVec3 widen(const glm::vec3& v) { return {v.x, v.y, v.z}; }

/// The sample period of Madgwick and Mahony: the first valid step's dt.
float sample_period(std::optional<float>& stored, float dt) {
  if (!(dt > 0.0f && dt < 0.1f)) return 0.01f;
  if (!stored) stored = dt;
  return *stored;
}

}  // namespace

std::optional<glm::quat> PlainFilter::update(const glm::vec3& g, const glm::vec3&, const std::optional<glm::vec3>&,
                                             float dt) {
  if (dt <= 0.0f) return q_;
  glm::quat next = q_ * axis_angle(1, 0, 0, -g.x * dt) * axis_angle(0, 0, 1, g.y * dt) * axis_angle(0, 1, 0, g.z * dt);
  next = glm::normalize(next);
  if (any_nan(next)) return std::nullopt;
  q_ = next;
  return q_;
}

std::optional<glm::quat> MadgwickFilter::update(const glm::vec3& g, const glm::vec3& a,
                                                const std::optional<glm::vec3>& m, float dt) {
  const float t = sample_period(sample_period_, dt);
  if (!filter_) filter_ = Madgwick{DQuat{}, static_cast<double>(t), beta_};
  auto q = m ? madgwick_update_marg(*filter_, widen(g), widen(a), widen(*m))
             : madgwick_update_imu(*filter_, widen(g), widen(a));
  if (!q) return std::nullopt;
  return remap(static_cast<float>(q->x), static_cast<float>(q->y), static_cast<float>(q->z), static_cast<float>(q->w));
}

std::optional<glm::quat> MahonyFilter::update(const glm::vec3& g, const glm::vec3& a,
                                              const std::optional<glm::vec3>& m, float dt) {
  const float t = sample_period(sample_period_, dt);
  if (!filter_) filter_ = Mahony{DQuat{}, static_cast<double>(t), kp_, ki_, DVec3{}};
  auto q = m ? mahony_update_marg(*filter_, widen(g), widen(a), widen(*m))
             : mahony_update_imu(*filter_, widen(g), widen(a));
  if (!q) return std::nullopt;
  return remap(static_cast<float>(q->x), static_cast<float>(q->y), static_cast<float>(q->z), static_cast<float>(q->w));
}

FusionAhrsFilter::FusionAhrsFilter(const FusionAhrsParams& p)
    : ahrs_(FusionAhrsSettings{FusionConvention::Ned, p.gain, p.gyroscope_range, p.acceleration_rejection,
                               p.magnetic_rejection, 1000}) {}

std::optional<glm::quat> FusionAhrsFilter::update(const glm::vec3& g, const glm::vec3& a,
                                                  const std::optional<glm::vec3>& m, float dt) {
  const float step = (dt > 0.0f && dt < 0.1f) ? dt : 0.01f;
  const FVec3 gyro{g.x * 57.295776f, g.y * 57.295776f, g.z * 57.295776f};
  const FVec3 accel{a.x, a.y, a.z};
  if (m)
    ahrs_.update(gyro, accel, FVec3{m->x, m->y, m->z}, step);
  else
    ahrs_.update_no_magnetometer(gyro, accel, step);
  const auto& q = ahrs_.quaternion();
  const glm::quat r = remap(q.x, q.y, q.z, q.w);
  // A half turn about x in front: (1, 0, 0, 0) in (x, y, z, w).
  return glm::quat(0.0f, 1.0f, 0.0f, 0.0f) * r;
}

}  // namespace kx::ar_bridge
