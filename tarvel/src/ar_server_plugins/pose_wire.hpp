#pragma once
// Wire forms of the pose outputs and the pose arithmetic they share.
// All numbers are little-endian.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tarvel::ar_server_plugins {

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
};
struct Vec3 {
  float x = 0, y = 0, z = 0;
};

/// Angles (radians) of q in the Y-X-Z order: q = Ry(yaw) * Rx(pitch) * Rz(roll).
struct EulerYxz {
  float yaw = 0, pitch = 0, roll = 0;
};
EulerYxz to_euler_yxz(const Quat& q);
Quat from_euler_yxz(const EulerYxz& e);
/// Unit length; a zero or non-finite quaternion gives identity.
Quat normalized(const Quat& q);

/// WebSocket pose frame: x, y, z, w as four f64.
inline constexpr std::size_t kWebSocketPoseFrameSize = 32;
std::array<std::uint8_t, kWebSocketPoseFrameSize> encode_websocket_pose(const Quat& q);

/// Monado pose packet: "mndrmt3\0", 96 zero bytes, orientation (4 f32),
/// position (3 f32, zero when absent), 244 zero bytes.
inline constexpr std::size_t kMonadoPacketSize = 376;
std::array<std::uint8_t, kMonadoPacketSize> encode_monado_packet(const Quat& q, const std::optional<Vec3>& position);

/// Relative mouse movement for the rotation from `previous` to `current`:
/// the rotation vector's y and x times `sensitivity`, negated unless
/// `invert`, truncated toward zero and saturated (NaN gives 0).
std::pair<std::int32_t, std::int32_t> mouse_delta(const Quat& previous, const Quat& current, float sensitivity,
                                                  bool invert);

/// Per-axis remapping of an orientation. `Item` has the fields enabled,
/// sensitivity, invert, offset (degrees, as the settings file holds it) and
/// source (optional text); `Config` has yaw, pitch and roll items.
template <class Config>
Quat map_axis(const Quat& q, const Config& config) {
  const EulerYxz in = to_euler_yxz(q);
  auto pick = [&](const auto& source, float own, const char* a, float va, const char* b, float vb) {
    if (source && *source == a) return va;
    if (source && *source == b) return vb;
    return own;
  };
  auto out = [](const auto& item, float angle) {
    if (!item.enabled) return 0.0f;
    const float v = item.invert ? -angle : angle;
    const float offset = static_cast<float>(item.offset * (M_PI / 180.0));
    return std::fma(v, item.sensitivity, offset);
  };
  EulerYxz e;
  e.yaw = out(config.yaw, pick(config.yaw.source, in.yaw, "roll", in.roll, "pitch", in.pitch));
  e.pitch = out(config.pitch, pick(config.pitch.source, in.pitch, "roll", in.roll, "yaw", in.yaw));
  e.roll = out(config.roll, pick(config.roll.source, in.roll, "pitch", in.pitch, "yaw", in.yaw));
  return normalized(from_euler_yxz(e));
}

}  // namespace tarvel::ar_server_plugins
