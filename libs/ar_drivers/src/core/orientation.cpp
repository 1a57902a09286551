#include "ar_drivers/orientation.hpp"

#include <algorithm>
#include <cmath>

namespace kx::ar_drivers {

glm::quat quat_from_euler_yxz(float yaw, float pitch, float roll) {
  const glm::quat ry(std::cos(yaw * 0.5f), 0.0f, std::sin(yaw * 0.5f), 0.0f);
  const glm::quat rx(std::cos(pitch * 0.5f), std::sin(pitch * 0.5f), 0.0f, 0.0f);
  const glm::quat rz(std::cos(roll * 0.5f), 0.0f, 0.0f, std::sin(roll * 0.5f));
  return ry * rx * rz;
}

EulerYxz quat_to_euler_yxz(const glm::quat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  EulerYxz e;
  e.pitch = std::asin(std::clamp(2.0f * (w * x - y * z), -1.0f, 1.0f));
  e.yaw = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y));
  e.roll = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z));
  return e;
}

}  // namespace kx::ar_drivers
