#include "ar_server_plugins/pose_wire.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace tarvel::ar_server_plugins {
namespace {

static_assert(std::endian::native == std::endian::little, "the wire forms are written in host order");

template <class T>
void put(std::uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);
}

Quat mul(const Quat& a, const Quat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

std::int32_t saturate(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

EulerYxz to_euler_yxz(const Quat& q) {
  const float m02 = 2.0f * (q.x * q.z + q.w * q.y);
  const float m22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
  const float m12 = 2.0f * (q.y * q.z - q.w * q.x);
  const float m10 = 2.0f * (q.x * q.y + q.w * q.z);
  const float m11 = 1.0f - 2.0f * (q.x * q.x + q.z * q.z);
  return {std::atan2(m02, m22), std::asin(std::clamp(-m12, -1.0f, 1.0f)), std::atan2(m10, m11)};
}

Quat from_euler_yxz(const EulerYxz& e) {
  const Quat qy{0, std::sin(e.yaw / 2), 0, std::cos(e.yaw / 2)};
  const Quat qx{std::sin(e.pitch / 2), 0, 0, std::cos(e.pitch / 2)};
  const Quat qz{0, 0, std::sin(e.roll / 2), std::cos(e.roll / 2)};
  return mul(mul(qy, qx), qz);
}

Quat normalized(const Quat& q) {
  const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(n > 0.0f) || !std::isfinite(n)) return Quat{};
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

std::array<std::uint8_t, kWebSocketPoseFrameSize> encode_websocket_pose(const Quat& q) {
  std::array<std::uint8_t, kWebSocketPoseFrameSize> out{};
  put(out.data() + 0, static_cast<double>(q.x));
  put(out.data() + 8, static_cast<double>(q.y));
  put(out.data() + 16, static_cast<double>(q.z));
  put(out.data() + 24, static_cast<double>(q.w));
  return out;
}

std::array<std::uint8_t, kMonadoPacketSize> encode_monado_packet(const Quat& q, const std::optional<Vec3>& position) {
  std::array<std::uint8_t, kMonadoPacketSize> out{};
  std::memcpy(out.data(), "mndrmt3", 8);  // with its terminating zero
  put(out.data() + 104, q.x);
  put(out.data() + 108, q.y);
  put(out.data() + 112, q.z);
  put(out.data() + 116, q.w);
  if (position) {
    put(out.data() + 120, position->x);
    put(out.data() + 124, position->y);
    put(out.data() + 128, position->z);
  }
  return out;
}

std::pair<std::int32_t, std::int32_t> mouse_delta(const Quat& p, const Quat& q, float sensitivity, bool invert) {
  const Quat d{p.w * q.x - p.x * q.w - p.y * q.z + p.z * q.y, p.w * q.y + p.x * q.z - p.y * q.w - p.z * q.x,
               p.w * q.z - p.x * q.y + p.y * q.x - p.z * q.w, p.w * q.w + p.x * q.x + p.y * q.y + p.z * q.z};
  const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  float rx = 0, ry = 0;
  if (n >= 1e-8f) {
    const float angle = 2.0f * std::atan2(n, d.w);
    rx = d.x / n * angle;
    ry = d.y / n * angle;
  }
  float fx = ry * sensitivity;
  float fy = rx * sensitivity;
  if (!invert) {
    fx = -fx;
    fy = -fy;
  }
  return {saturate(fx), saturate(fy)};
}

}  // namespace tarvel::ar_server_plugins
