#pragma once
// The XREAL One sensor stream and setting commands (TCP). Byte order:
// little-endian.
//
// Sensor packet, 84 bytes: 0 header 28 36 00 00 00 80 | 14 timestamp u64 ns |
// 34, 38, 42 gyro x, y, z f32 | 46, 50, 54 accel x, y, z f32; the marker
// 00 40 1F 00 00 40 must occur somewhere inside the packet.
// Command, 14 bytes: 0 command id u16 | 00 00 00 08 | 80 00 00 01 | 1A 02 08 | value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "ar_drivers/glasses_driver.hpp"

namespace kx::ar_drivers::xreal_one {

inline constexpr std::size_t kPacketSize = 84;
inline constexpr std::array<std::uint8_t, 6> kHeader{0x28, 0x36, 0x00, 0x00, 0x00, 0x80};
inline constexpr std::array<std::uint8_t, 6> kMarker{0x00, 0x40, 0x1F, 0x00, 0x00, 0x40};
inline constexpr std::size_t kTimestampOffset = 14;
inline constexpr std::size_t kGyroOffset = 34;
inline constexpr std::size_t kAccelOffset = 46;
static_assert(kAccelOffset + 12 <= kPacketSize);

inline constexpr std::size_t kCommandSize = 14;
namespace command {
inline constexpr std::uint16_t kBrightness = 0x1C27;
inline constexpr std::uint16_t kDisplayMode = 0x2228;
inline constexpr std::uint16_t kDimmer = 0x2727;
}  // namespace command
std::array<std::uint8_t, kCommandSize> encode_command(std::uint16_t id, std::uint8_t value);

struct ParseError {
  enum class Kind : std::uint8_t { TooShort, NoHeader, NoMarker, Implausible };
  Kind kind;
  std::string message;
  const std::string& to_string() const { return message; }
};

/// One sensor packet (the first 84 bytes of `bytes`) as the sample the
/// driver delivers: microseconds, accelerometer (-ax, -az, -ay), gyroscope
/// (-gx, -gz, -gy). Errors: a missing header or marker, values that are not
/// finite, out of range or an accelerometer length outside 5..15.
tl::expected<glasses_event::ImuSample, ParseError> parse_packet(std::span<const std::uint8_t> bytes);

/// Cuts the byte stream into samples. Garbage and rejected packets are
/// skipped; the stream resynchronises on the next header. Holds at most one
/// receive's worth of bytes plus a partial packet.
class StreamCutter {
 public:
  void append(std::span<const std::uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }
  /// The next sample, or none when more bytes are needed.
  std::optional<glasses_event::ImuSample> next();
  std::size_t buffered() const { return buffer_.size(); }
  std::size_t rejected() const { return rejected_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t rejected_ = 0;
};

}  // namespace kx::ar_drivers::xreal_one
