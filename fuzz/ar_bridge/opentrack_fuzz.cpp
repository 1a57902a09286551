// Any datagram: rejected with an error, or a finite pose with a unit rotation.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ar_drivers/remote.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto pose = kx::ar_drivers::parse_opentrack_datagram(std::span<const std::uint8_t>(data, size));
  if (!pose) return 0;
  const auto& q = pose->rotation;
  const float n = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
  if (!(std::fabs(n - 1.0f) < 1e-3f)) std::abort();
  if (!std::isfinite(pose->position.x) || !std::isfinite(pose->position.y) || !std::isfinite(pose->position.z))
    std::abort();
  // What the pose server writes back must read again (unless the position
  // in centimetres leaves the f32 range).
  const auto& p = pose->position;
  if (std::fabs(p.x) < 1e30f && std::fabs(p.y) < 1e30f && std::fabs(p.z) < 1e30f &&
      !kx::ar_drivers::parse_opentrack_datagram(kx::ar_drivers::encode_opentrack_pose(q, p)))
    std::abort();
  return 0;
}
