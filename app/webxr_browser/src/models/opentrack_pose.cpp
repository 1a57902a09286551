#include "webxr_browser/models/opentrack_pose.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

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
  for (int i = 0; i < 6; ++i) {
    d[i] = f64_le(datagram.constData() + 8 * i);
    if (!std::isfinite(d[i])) return std::nullopt;
  }
  // The renderer's decoder holds the axis convention; the position and the
  // angles are kept in double precision here so that the 5 cm threshold is
  // exact.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.constData());
  const auto rotation =
      ar_drivers::decode_opentrack_pose(std::span<const std::uint8_t, ar_drivers::kOpenTrackDatagramSize>(
          bytes, ar_drivers::kOpenTrackDatagramSize))
          .rotation;
  OpenTrackPose pose;
  pose.orientation = {rotation.x, rotation.y, rotation.z, rotation.w};
  pose.x = -d[0] * 0.01;
  pose.y = -d[1] * 0.01;
  pose.z = d[2] * 0.01;
  pose.yaw = -d[3];
  pose.pitch = d[4];
  pose.roll = d[5];
  for (float c : pose.orientation)
    if (!std::isfinite(c)) return std::nullopt;
  return pose;
}

}  // namespace kx::webxr
