#pragma once
// The OpenTrack pose datagram and the remote pose source.
//
// Datagram: exactly 48 bytes, six IEEE 754 doubles, little-endian, in the
// order x, y, z (centimetres), yaw, pitch, roll (degrees). Against the
// renderer's axes x, y and yaw have the opposite sign; z, pitch and roll the
// same. Rotation = R_Y(a) · R_X(b) · R_Z(c) with a = -yaw, b = pitch, c = roll.

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "ar_drivers/glasses_driver.hpp"

namespace kx::ar_drivers {

inline constexpr std::size_t kOpenTrackDatagramSize = 48;

using OpenTrackDatagram = std::array<std::uint8_t, kOpenTrackDatagramSize>;

struct OpenTrackPose {
  glm::vec3 position{0.0f};  // metres
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

/// The datagram of an orientation and an optional position (metres).
OpenTrackDatagram encode_opentrack_pose(const glm::quat& rotation, const std::optional<glm::vec3>& position);

/// The rotation of a datagram's yaw, pitch and roll (degrees, as sent):
/// R_Y(-yaw) · R_X(pitch) · R_Z(roll), computed in double precision.
glm::quat opentrack_rotation(double yaw, double pitch, double roll);

/// The pose of a datagram (computed in double precision, narrowed to float).
OpenTrackPose decode_opentrack_pose(std::span<const std::uint8_t, kOpenTrackDatagramSize> datagram);

/// Checks one received datagram and decodes its first 48 bytes.
/// Errors: `Other` "No data received from socket" for an empty one,
/// `OtherString` "OpenTrack UDP packet too short: N bytes (expected 48)",
/// `OtherString` "OpenTrack UDP packet holds a value that is not finite".
GlassesResult<OpenTrackPose> parse_opentrack_datagram(std::span<const std::uint8_t> bytes);

/// Opens the remote pose source: a UDP socket bound to `address`
/// ("host:port", "[v6 host]:port"). Prints "Local IP address: <addr>".
/// Errors: `IoError` when nothing resolves or binds.
GlassesResult<DriverBox> open_remote(std::string_view address);

/// Whether datagrams sent to `target` would arrive at a remote pose source
/// opened on `source_address` on this machine: the same port, and an address
/// its socket receives on (that very address, or any address of this
/// machine when it listens on all of them). False when `source_address`
/// does not resolve.
bool reaches_remote_source(std::string_view source_address, const sockaddr* target, socklen_t target_length);

}  // namespace kx::ar_drivers
