#pragma once
// Euler angles in the renderer's order YXZ: the rotation
// R_Y(yaw) · R_X(pitch) · R_Z(roll), radians, Hamilton quaternions.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace kx::ar_drivers {

/// Angles in radians: x = about Y (yaw), y = about X (pitch), z = about Z (roll).
struct EulerYxz {
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
};

glm::quat quat_from_euler_yxz(float yaw, float pitch, float roll);
/// The inverse of quat_from_euler_yxz with pitch in [-pi/2, pi/2].
EulerYxz quat_to_euler_yxz(const glm::quat& q);

}  // namespace kx::ar_drivers
