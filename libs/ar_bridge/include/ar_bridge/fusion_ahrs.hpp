#pragma once
// The Fusion AHRS algorithm (x-io Technologies' open AHRS): gyroscope
// integration corrected by the accelerometer (and magnetometer), with a
// gain that ramps down from 10 over the first 3 s, gyroscope-range
// overflow recovery, and acceleration and magnetic rejection with recovery
// triggers.
//
// Units: gyroscope in degrees per second, accelerometer in any unit (only
// its direction is used), magnetometer in any unit, dt in seconds.
// Quaternion (w, x, y, z) in the chosen earth axes convention.

#include <cstdint>

namespace kx::ar_bridge {

enum class FusionConvention { Nwu, Enu, Ned };

struct FusionAhrsSettings {
  FusionConvention convention = FusionConvention::Nwu;
  float gain = 0.5f;
  /// Degrees per second; 0 turns the range check off.
  float gyroscope_range = 0.0f;
  /// Degrees; 0 turns rejection off.
  float acceleration_rejection = 90.0f;
  float magnetic_rejection = 90.0f;
  /// Samples; 0 turns rejection off.
  std::uint32_t recovery_trigger_period = 0;
};

struct FVec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct FQuatWxyz {
  float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

class FusionAhrs {
 public:
  explicit FusionAhrs(const FusionAhrsSettings& settings = {});

  void set_settings(const FusionAhrsSettings& settings);
  /// Identity orientation; the start-up gain ramp begins again.
  void reset();
  void update(const FVec3& gyroscope_dps, const FVec3& accelerometer, const FVec3& magnetometer, float dt);
  /// Without a magnetometer; the heading is held at zero while initialising.
  void update_no_magnetometer(const FVec3& gyroscope_dps, const FVec3& accelerometer, float dt);
  /// Turns the orientation about the vertical so that its heading is `degrees`.
  void set_heading(float degrees);

  const FQuatWxyz& quaternion() const { return q_; }
  bool initialising() const { return initialising_; }
  bool accelerometer_ignored() const { return accelerometer_ignored_; }
  bool magnetometer_ignored() const { return magnetometer_ignored_; }
  bool angular_rate_recovery() const { return angular_rate_recovery_; }
  float ramped_gain() const { return ramped_gain_; }

 private:
  FVec3 half_gravity() const;
  FVec3 half_magnetic() const;

  // Effective settings (thresholds already converted).
  FusionConvention convention_;
  float gain_ = 0.0f;
  float gyroscope_range_ = 0.0f;
  float acceleration_rejection_ = 0.0f;
  float magnetic_rejection_ = 0.0f;
  int recovery_trigger_period_ = 0;

  FQuatWxyz q_{};
  bool initialising_ = true;
  float ramped_gain_ = 0.0f;
  float ramped_gain_step_ = 0.0f;
  bool angular_rate_recovery_ = false;
  FVec3 half_accelerometer_feedback_{};
  FVec3 half_magnetometer_feedback_{};
  bool accelerometer_ignored_ = false;
  int acceleration_recovery_trigger_ = 0;
  int acceleration_recovery_timeout_ = 0;
  bool magnetometer_ignored_ = false;
  int magnetic_recovery_trigger_ = 0;
  int magnetic_recovery_timeout_ = 0;
};

}  // namespace kx::ar_bridge
