#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ar_drivers/orientation.hpp"
#include "ar_drivers/remote.hpp"

namespace kx::ar_drivers {
namespace {

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559);

void put_f64(std::uint8_t* out, double v) {
  auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

double get_f64(const std::uint8_t* in) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

/// `factor` times `value` in single precision, widened. A product beyond the
/// single-precision range (a huge position) is taken in double precision,
/// where it always fits; a value that is not finite itself gives 0, so the
/// datagram never carries a number that is not finite.
double scaled(float factor, float value) {
  if (!std::isfinite(value)) return 0.0;
  const float single = factor * value;
  return std::isfinite(single) ? static_cast<double>(single) : static_cast<double>(factor) * value;
}

}  // namespace

OpenTrackDatagram encode_opentrack_pose(const glm::quat& rotation, const std::optional<glm::vec3>& position) {
  const EulerYxz e = quat_to_euler_yxz(rotation);
  double x = 0.0, y = 0.0, z = 0.0;
  if (position) {
    x = scaled(-100.0f, position->x);
    y = scaled(-100.0f, position->y);
    z = scaled(100.0f, position->z);
  }
  // Angles of a finite rotation are finite, and stay so scaled to degrees.
  const double fields[6] = {x, y, z, scaled(-57.29578f, e.yaw), scaled(57.29578f, e.pitch), scaled(57.29578f, e.roll)};
  OpenTrackDatagram out{};
  for (int i = 0; i < 6; ++i) put_f64(out.data() + 8 * i, fields[i]);
  return out;
}

glm::quat opentrack_rotation(double yaw, double pitch, double roll) {
  constexpr double kDegToRad = 0.017453292519943295;
  const double a = -(yaw * kDegToRad), b = pitch * kDegToRad, c = roll * kDegToRad;
  // R_Y(a) · R_X(b) · R_Z(c) in double precision.
  const double ca = std::cos(a / 2), sa = std::sin(a / 2), cb = std::cos(b / 2), sb = std::sin(b / 2);
  const double cc = std::cos(c / 2), sc = std::sin(c / 2);
  // ry = (w ca, y sa), rx = (w cb, x sb): ry*rx = (w ca cb, x ca sb, y sa cb, z -sa sb)
  const double w1 = ca * cb, x1 = ca * sb, y1 = sa * cb, z1 = -sa * sb;
  // (w1, x1, y1, z1) * (cc, 0, 0, sc)
  const double w = w1 * cc - z1 * sc;
  const double qx = x1 * cc + y1 * sc;
  const double qy = y1 * cc - x1 * sc;
  const double qz = w1 * sc + z1 * cc;
  return glm::quat(static_cast<float>(w), static_cast<float>(qx), static_cast<float>(qy), static_cast<float>(qz));
}

OpenTrackPose decode_opentrack_pose(std::span<const std::uint8_t, kOpenTrackDatagramSize> d) {
  const double x = get_f64(d.data()), y = get_f64(d.data() + 8), z = get_f64(d.data() + 16);
  OpenTrackPose pose;
  pose.position = glm::vec3(static_cast<float>(-0.01 * x), static_cast<float>(-0.01 * y), static_cast<float>(0.01 * z));
  pose.rotation = opentrack_rotation(get_f64(d.data() + 24), get_f64(d.data() + 32), get_f64(d.data() + 40));
  return pose;
}

GlassesResult<OpenTrackPose> parse_opentrack_datagram(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return tl::unexpected(GlassesError::other("No data received from socket"));
  if (bytes.size() < kOpenTrackDatagramSize)
    return tl::unexpected(GlassesError::other_string("OpenTrack UDP packet too short: " + std::to_string(bytes.size()) +
                                                     " bytes (expected " +
                                                     std::to_string(kOpenTrackDatagramSize) + ")"));
  for (std::size_t i = 0; i < kOpenTrackDatagramSize; i += 8)
    if (!std::isfinite(get_f64(bytes.data() + i)))
      return tl::unexpected(GlassesError::other_string("OpenTrack UDP packet holds a value that is not finite"));
  OpenTrackPose pose = decode_opentrack_pose(bytes.first<kOpenTrackDatagramSize>());
  const float values[7] = {pose.position.x, pose.position.y, pose.position.z, pose.rotation.w,
                           pose.rotation.x, pose.rotation.y, pose.rotation.z};
  for (float v : values)
    if (!std::isfinite(v))
      return tl::unexpected(GlassesError::other_string("OpenTrack UDP packet holds a value that is not finite"));
  return pose;
}

}  // namespace kx::ar_drivers
