#pragma once
// The head pose that the renderer's udp pose server sends to the WebXR view:
// one OpenTrack datagram (48 bytes, six little-endian doubles: x, y, z in
// centimetres, yaw, pitch, roll in degrees), decoded into the browser's
// axes and units.

#include <QByteArray>

#include <array>
#include <optional>

namespace kx::webxr {

/// One decoded datagram, in the page's axes: position in metres (x and y
/// negated against OpenTrack), yaw negated, orientation = qY(yaw) · qX(pitch)
/// · qZ(roll).
struct OpenTrackPose {
  std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w
  double x = 0.0, y = 0.0, z = 0.0;                           // metres
  double yaw = 0.0, pitch = 0.0, roll = 0.0;                  // degrees

  /// A position is carried when one axis is more than 5 cm from the origin
  /// (strictly; a NaN axis counts as none).
  bool hasPosition() const;

  /// Decodes the first 48 bytes of a datagram; bytes after them are ignored.
  /// None for a datagram shorter than 48 bytes: such a datagram is no pose.
  /// A position axis that is not finite leaves the pose without a position
  /// (all three axes 0); an angle that is not finite reads as 0.
  static std::optional<OpenTrackPose> parse(const QByteArray& datagram);
};

}  // namespace kx::webxr
