#pragma once
// Orientation filters of the fusion state: each turns one IMU sample into
// an orientation (x, y, z, w quaternion in the renderer's axes).
//
// Thread: a filter belongs to the bridge thread.

#include <memory>
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "ar_bridge/fusion_ahrs.hpp"
#include "ar_bridge/madgwick_mahony.hpp"

namespace kx::ar_bridge {

class ImuFilter {
 public:
  virtual ~ImuFilter() = default;
  /// One step. `gyro` in rad/s (bias removed), `accel` and `mag` as the
  /// driver gives them, `dt` in seconds. None: no orientation this time.
  virtual std::optional<glm::quat> update(const glm::vec3& gyro, const glm::vec3& accel,
                                          const std::optional<glm::vec3>& mag, float dt) = 0;
  virtual void reset() = 0;
};

/// Gyroscope integration alone.
class PlainFilter final : public ImuFilter {
 public:
  std::optional<glm::quat> update(const glm::vec3& gyro, const glm::vec3& accel, const std::optional<glm::vec3>& mag,
                                  float dt) override;
  void reset() override { q_ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f); }

 private:
  glm::quat q_{1.0f, 0.0f, 0.0f, 0.0f};
};

class MadgwickFilter final : public ImuFilter {
 public:
  explicit MadgwickFilter(double beta) : beta_(beta) {}
  std::optional<glm::quat> update(const glm::vec3& gyro, const glm::vec3& accel, const std::optional<glm::vec3>& mag,
                                  float dt) override;
  void reset() override {
    filter_.reset();
    sample_period_.reset();
  }

 private:
  std::optional<Madgwick> filter_;
  std::optional<float> sample_period_;
  double beta_;
};

class MahonyFilter final : public ImuFilter {
 public:
  MahonyFilter(double kp, double ki) : kp_(kp), ki_(ki) {}
  std::optional<glm::quat> update(const glm::vec3& gyro, const glm::vec3& accel, const std::optional<glm::vec3>& mag,
                                  float dt) override;
  void reset() override {
    filter_.reset();
    sample_period_.reset();
  }

 private:
  std::optional<Mahony> filter_;
  std::optional<float> sample_period_;
  double kp_;
  double ki_;
};

struct FusionAhrsParams {
  float gain = 0.5f;
  float gyroscope_range = 2000.0f;
  float acceleration_rejection = 10.0f;
  float magnetic_rejection = 10.0f;
};

/// The Fusion AHRS filter in NED axes with a recovery trigger period of
/// 1000 samples.
class FusionAhrsFilter final : public ImuFilter {
 public:
  explicit FusionAhrsFilter(const FusionAhrsParams& params);
  std::optional<glm::quat> update(const glm::vec3& gyro, const glm::vec3& accel, const std::optional<glm::vec3>& mag,
                                  float dt) override;
  void reset() override { ahrs_.reset(); }

 private:
  FusionAhrs ahrs_;
};

}  // namespace kx::ar_bridge
