#pragma once
// The Zembra HID protocol. Byte order: little-endian framing; the
// orientation values inside the data are big-endian f32.
//
// 0 magic FF FE | 2 CRC-16/XMODEM u16 over [4, 6 + length) | 4 length u16
// (= data + 12) | 6 reserved 8 bytes | 14 command id u16 | 16 reserved 2 |
// 18 data 0..46 | zeros to 64. Requests go out as 65 bytes (report id 0x00).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <tl/expected.hpp>

namespace kx::ar_drivers::zembra {

inline constexpr std::uint16_t kVendorId = 0x35CA;
inline constexpr std::size_t kPacketSize = 64;
inline constexpr std::size_t kDataOffset = 18;
inline constexpr std::size_t kLengthBase = 12;
inline constexpr std::size_t kMaxData = kPacketSize - kDataOffset;
static_assert(kMaxData == 46 && kDataOffset == kLengthBase + 6);

namespace command {
inline constexpr std::uint16_t kImuOutput = 0x15;
inline constexpr std::uint16_t kImuFrequency = 0x18;
}  // namespace command

/// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
std::uint16_t crc16_xmodem(std::span<const std::uint8_t> bytes);

/// A request with one data byte.
std::array<std::uint8_t, kPacketSize + 1> encode_request(std::uint16_t command, std::uint8_t data);

struct Response {
  std::vector<std::uint8_t> data;
  std::uint16_t command = 0;
  bool crc_ok = false;
  std::uint16_t crc_computed = 0;
  std::uint16_t crc_field = 0;
};

/// Why a response was refused; `message` is the diagnostic line.
struct ParseError {
  std::string message;
  const std::string& to_string() const { return message; }
};

/// A response of `buffer` with `received` bytes read. A checksum mismatch
/// still gives the response, with `crc_ok` false.
tl::expected<Response, ParseError> parse_response(std::span<const std::uint8_t> buffer, std::size_t received);

/// The text of a checksum mismatch: "parse_response: CRC mismatch. ...".
std::string crc_mismatch_message(const Response& r);

struct Orientation {
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  /// Set when Euler angles gave no usable quaternion (identity used).
  std::optional<float> bad_magnitude;
};

/// The head rotation of an orientation packet's data: a quaternion at 20
/// (36 bytes or more) or Euler angles in degrees at 0 (12 to 35 bytes).
/// Errors: data shorter than 12 bytes.
tl::expected<Orientation, ParseError> decode_orientation(std::span<const std::uint8_t> data);

}  // namespace kx::ar_drivers::zembra
