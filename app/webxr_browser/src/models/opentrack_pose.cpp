#include "webxr_browser/models/opentrack_pose.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "ar_drivers/remote.hpp"

namespace kx::webxr {
namespace {

double f64_le(const char* p) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return std::bit_cast<double>(bits);
}

}  // namespace

bool OpenTrackPose::hasPosition() const {
  // NaN compares false, so a NaN axis never counts as a position.
  return std::abs(x) > 0.05 || std::abs(y) > 0.05 || std::abs(z) > 0.05;
}

std::optional<OpenTrackPose> OpenTrackPose::parse(const QByteArray& datagram) {
  if (static_cast<std::size_t>(datagram.size()) < ar_drivers::kOpenTrackDatagramSize) return std::nullopt;
  double d[6];
  for (int i = 0; i < 6; ++i) d[i] = f64_le(datagram.constData() + 8 * i);
  // The peer's values are bounded, not refused: a position axis that is not
  // finite means the datagram carries no position, an angle that is not
  // finite counts as 0 so that the orientation stays finite.
  if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) d[0] = d[1] = d[2] = 0.0;
  for (int i = 3; i < 6; ++i)
    if (!std::isfinite(d[i])) d[i] = 0.0;
  // The renderer's decoder holds the axis convention; the position and the
  // angles are kept in double precision here so that the 5 cm threshold is
  // exact.
  const auto rotation = ar_drivers::opentrack_rotation(d[3], d[4], d[5]);
  OpenTrackPose pose;
  pose.orientation = {rotation.x, rotation.y, rotation.z, rotation.w};
  pose.x = -d[0] * 0.01;
  pose.y = -d[1] * 0.01;
  pose.z = d[2] * 0.01;
  pose.yaw = -d[3];
  pose.pitch = d[4];
  pose.roll = d[5];
  return pose;
}

}  // namespace kx::webxr
