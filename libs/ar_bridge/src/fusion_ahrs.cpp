#include "ar_bridge/fusion_ahrs.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kx::ar_bridge {
namespace {

constexpr float kInitialGain = 10.0f;
constexpr float kInitialisationPeriod = 3.0f;  // seconds
constexpr float kDegToRad = 0.017453292519943295f;

FVec3 add(FVec3 a, FVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
FVec3 scale(FVec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
float dot(FVec3 a, FVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float magnitude_squared(FVec3 v) { return dot(v, v); }
FVec3 cross(FVec3 a, FVec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
bool is_zero(FVec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
/// Unit length; the zero vector stays zero (it has no direction to keep).
FVec3 normalise(FVec3 v) {
  if (is_zero(v)) return v;
  return scale(v, 1.0f / std::sqrt(magnitude_squared(v)));
}

/// A unit vector at right angles to `v` (not zero).
FVec3 perpendicular(FVec3 v) {
  // Crossing with the axis along which `v` is shortest never gives zero.
  const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  const FVec3 axis = ax <= ay && ax <= az ? FVec3{1.0f, 0.0f, 0.0f}
                     : ay <= az           ? FVec3{0.0f, 1.0f, 0.0f}
                                          : FVec3{0.0f, 0.0f, 1.0f};
  return normalise(cross(v, axis));
}

/// The correction that turns `sensor` towards `reference`, scaled by 0.5
/// as the half vectors are; beyond 90 degrees it is normalised. Exactly
/// opposite vectors have no cross product: any axis at right angles turns
/// one towards the other.
FVec3 feedback(FVec3 sensor, FVec3 reference) {
  if (dot(sensor, reference) < 0.0f) {
    const FVec3 axis = cross(sensor, reference);
    return is_zero(axis) ? perpendicular(sensor) : normalise(axis);
  }
  return cross(sensor, reference);
}

float rejection_threshold(float degrees) {
  if (degrees == 0.0f) return FLT_MAX;
  float s = 0.5f * std::sin(degrees * kDegToRad);
  return s * s;
}

FQuatWxyz multiply(const FQuatWxyz& a, const FQuatWxyz& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

}  // namespace

FusionAhrs::FusionAhrs(const FusionAhrsSettings& settings) : convention_(settings.convention) {
  set_settings(settings);
  reset();
}

void FusionAhrs::set_settings(const FusionAhrsSettings& s) {
  convention_ = s.convention;
  gain_ = s.gain;
  gyroscope_range_ = s.gyroscope_range == 0.0f ? FLT_MAX : 0.98f * s.gyroscope_range;
  acceleration_rejection_ = rejection_threshold(s.acceleration_rejection);
  magnetic_rejection_ = rejection_threshold(s.magnetic_rejection);
  recovery_trigger_period_ = static_cast<int>(std::min<std::uint32_t>(s.recovery_trigger_period, 1u << 30));
  acceleration_recovery_timeout_ = recovery_trigger_period_;
  magnetic_recovery_timeout_ = recovery_trigger_period_;
  if (s.gain == 0.0f || s.recovery_trigger_period == 0) {
    acceleration_rejection_ = FLT_MAX;
    magnetic_rejection_ = FLT_MAX;
  }
  if (!initialising_) ramped_gain_ = gain_;
  ramped_gain_step_ = (kInitialGain - gain_) / kInitialisationPeriod;
}

void FusionAhrs::reset() {
  q_ = {};
  initialising_ = true;
  ramped_gain_ = kInitialGain;
  angular_rate_recovery_ = false;
  half_accelerometer_feedback_ = {};
  half_magnetometer_feedback_ = {};
  accelerometer_ignored_ = false;
  acceleration_recovery_trigger_ = 0;
  acceleration_recovery_timeout_ = recovery_trigger_period_;
  magnetometer_ignored_ = false;
  magnetic_recovery_trigger_ = 0;
  magnetic_recovery_timeout_ = recovery_trigger_period_;
}

FVec3 FusionAhrs::half_gravity() const {
  const auto& q = q_;
  switch (convention_) {
    case FusionConvention::Nwu:
    case FusionConvention::Enu:
      return {q.x * q.z - q.w * q.y, q.y * q.z + q.w * q.x, q.w * q.w - 0.5f + q.z * q.z};
    case FusionConvention::Ned:
      return {q.w * q.y - q.x * q.z, -(q.y * q.z + q.w * q.x), 0.5f - q.w * q.w - q.z * q.z};
  }
  return {};
}

FVec3 FusionAhrs::half_magnetic() const {
  const auto& q = q_;
  switch (convention_) {
    case FusionConvention::Nwu:
      return {q.x * q.y + q.w * q.z, q.w * q.w - 0.5f + q.y * q.y, q.y * q.z - q.w * q.x};
    case FusionConvention::Enu:
      return {0.5f - q.w * q.w - q.x * q.x, q.w * q.z - q.x * q.y, -(q.x * q.z + q.w * q.y)};
    case FusionConvention::Ned:
      return {-(q.x * q.y + q.w * q.z), 0.5f - q.w * q.w - q.y * q.y, q.w * q.x - q.y * q.z};
  }
  return {};
}

void FusionAhrs::update(const FVec3& gyroscope, const FVec3& accelerometer, const FVec3& magnetometer, float dt) {
  // A rate beyond the gyroscope's range makes the integration unreliable:
  // start again from the current orientation with the full start-up gain.
  if (std::fabs(gyroscope.x) > gyroscope_range_ || std::fabs(gyroscope.y) > gyroscope_range_ ||
      std::fabs(gyroscope.z) > gyroscope_range_) {
    const FQuatWxyz keep = q_;
    reset();
    q_ = keep;
    angular_rate_recovery_ = true;
  }

  if (initialising_) {
    ramped_gain_ -= ramped_gain_step_ * dt;
    if (ramped_gain_ < gain_ || gain_ == 0.0f) {
      ramped_gain_ = gain_;
      initialising_ = false;
      angular_rate_recovery_ = false;
    }
  }

  const FVec3 half_g = half_gravity();

  FVec3 half_accel_feedback{};
  accelerometer_ignored_ = true;
  if (!is_zero(accelerometer)) {
    half_accelerometer_feedback_ = feedback(normalise(accelerometer), half_g);
    if (initialising_ || magnitude_squared(half_accelerometer_feedback_) <= acceleration_rejection_) {
      accelerometer_ignored_ = false;
      acceleration_recovery_trigger_ -= 9;
    } else {
      acceleration_recovery_trigger_ += 1;
    }
    if (acceleration_recovery_trigger_ > acceleration_recovery_timeout_) {
      acceleration_recovery_timeout_ = 0;
      accelerometer_ignored_ = false;
    } else {
      acceleration_recovery_timeout_ = recovery_trigger_period_;
    }
    acceleration_recovery_trigger_ = std::clamp(acceleration_recovery_trigger_, 0, recovery_trigger_period_);
    if (!accelerometer_ignored_) half_accel_feedback = half_accelerometer_feedback_;
  }

  FVec3 half_mag_feedback{};
  magnetometer_ignored_ = true;
  if (!is_zero(magnetometer)) {
    const FVec3 half_m = half_magnetic();
    half_magnetometer_feedback_ = feedback(normalise(cross(half_g, magnetometer)), half_m);
    if (initialising_ || magnitude_squared(half_magnetometer_feedback_) <= magnetic_rejection_) {
      magnetometer_ignored_ = false;
      magnetic_recovery_trigger_ -= 9;
    } else {
      magnetic_recovery_trigger_ += 1;
    }
    if (magnetic_recovery_trigger_ > magnetic_recovery_timeout_) {
      magnetic_recovery_timeout_ = 0;
      magnetometer_ignored_ = false;
    } else {
      magnetic_recovery_timeout_ = recovery_trigger_period_;
    }
    magnetic_recovery_trigger_ = std::clamp(magnetic_recovery_trigger_, 0, recovery_trigger_period_);
    if (!magnetometer_ignored_) half_mag_feedback = half_magnetometer_feedback_;
  }

  const FVec3 half_gyro = scale(gyroscope, 0.5f * kDegToRad);
  const FVec3 adjusted = add(half_gyro, scale(add(half_accel_feedback, half_mag_feedback), ramped_gain_));
  const FVec3 v = scale(adjusted, dt);
  // q += q * (0, v)
  const FQuatWxyz qv{-q_.x * v.x - q_.y * v.y - q_.z * v.z, q_.w * v.x + q_.y * v.z - q_.z * v.y,
                     q_.w * v.y - q_.x * v.z + q_.z * v.x, q_.w * v.z + q_.x * v.y - q_.y * v.x};
  FQuatWxyz n{q_.w + qv.w, q_.x + qv.x, q_.y + qv.y, q_.z + qv.z};
  const float inv = 1.0f / std::sqrt(n.w * n.w + n.x * n.x + n.y * n.y + n.z * n.z);
  q_ = {n.w * inv, n.x * inv, n.y * inv, n.z * inv};
}

void FusionAhrs::update_no_magnetometer(const FVec3& gyroscope, const FVec3& accelerometer, float dt) {
  update(gyroscope, accelerometer, FVec3{}, dt);
  if (initialising_) set_heading(0.0f);
}

void FusionAhrs::set_heading(float degrees) {
  const auto& q = q_;
  const float yaw = std::atan2(q.w * q.z + q.x * q.y, 0.5f - q.y * q.y - q.z * q.z);
  const float half = 0.5f * (yaw - degrees * kDegToRad);
  const FQuatWxyz rotation{std::cos(half), 0.0f, 0.0f, -std::sin(half)};
  q_ = multiply(rotation, q_);
}

}  // namespace kx::ar_bridge
