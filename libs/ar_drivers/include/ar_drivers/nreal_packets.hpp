#pragma once
// Nreal Light wire formats: the MCU's text packets, the sensor bridge's
// byte commands and its sensor reports. Byte order of the binary fields:
// little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace kx::ar_drivers::nreal {

inline constexpr std::uint16_t kMcuVendorId = 0x0486;
inline constexpr std::uint16_t kMcuProductId = 0x573C;
inline constexpr std::uint16_t kBridgeVendorId = 0x05A9;
inline constexpr std::uint16_t kBridgeProductId = 0x0680;

struct ParseError {
  enum class Kind : std::uint8_t { TooShort, WrongType, Malformed, BadValue };
  Kind kind;
  std::string message;
  const std::string& to_string() const { return message; }
};

// --- MCU text packet -----------------------------------------------------------
// 02 ':' category ':' command ':' data ":0:" checksum ':' 03, zero-padded to
// 64 bytes (the leading 02 doubles as the report id). The checksum is the
// CRC-32 of the bytes from the 02 through the ":0:", in lower-case hex,
// right-aligned in eight characters padded with spaces.
inline constexpr std::size_t kMcuPacketSize = 64;
inline constexpr std::size_t kMcuMaxData = 45;
static_assert(kMcuMaxData + 19 == kMcuPacketSize);

struct McuPacket {
  char category = 0;
  char command = 0;
  std::string data;
  bool operator==(const McuPacket&) const = default;
};

/// The wire form; none when the data exceed 45 bytes.
std::optional<std::array<std::uint8_t, kMcuPacketSize>> encode_mcu_packet(const McuPacket& packet);

/// A received MCU packet: 02, a text with at least three ':' and a 03
/// within the 64 bytes. Whatever follows the data (time stamp, checksum) is
/// not examined. Errors: `Malformed` when the framing or the three
/// separators are missing.
tl::expected<McuPacket, ParseError> parse_mcu_packet(std::span<const std::uint8_t> bytes);

// --- sensor bridge -------------------------------------------------------------
// Command: 02 | command id | data byte | 00 00 00 00. Replies are 128-byte
// reports starting with 02; a configuration chunk reply holds at 1 "more"
// (1 while chunks remain), at 2 the chunk length, from 3 the chunk.
inline constexpr std::size_t kBridgeReportSize = 128;
namespace bridge {
inline constexpr std::uint8_t kConfigStart = 0x14;
inline constexpr std::uint8_t kConfigChunk = 0x15;
inline constexpr std::uint8_t kStream = 0x19;
}  // namespace bridge
constexpr std::array<std::uint8_t, 7> encode_bridge_command(std::uint8_t command, std::uint8_t data) {
  return {0x02, command, data, 0, 0, 0, 0};
}

struct ConfigChunk {
  bool more = false;
  std::vector<std::uint8_t> bytes;
};
/// A configuration chunk reply. Errors: `Malformed` for a length byte past
/// the report.
tl::expected<ConfigChunk, ParseError> parse_config_chunk(std::span<const std::uint8_t> reply);

// Sensor report: 0 type 0x01 | 44 timestamp u64 ns | 52 gyro multiplier u32 |
// 56 gyro divisor u32 | 60, 64, 68 gyro x, y, z i32 | 80 accel multiplier u32
// | 84 accel divisor u32 | 88, 92, 96 accel x, y, z i32.
inline constexpr std::size_t kSensorMinSize = 100;
static_assert(kSensorMinSize <= kBridgeReportSize);

struct SensorReport {
  std::uint64_t timestamp_ns = 0;
  std::uint32_t gyro_multiplier = 0, gyro_divisor = 0;
  std::array<std::int32_t, 3> gyro{};
  std::uint32_t accel_multiplier = 0, accel_divisor = 0;
  std::array<std::int32_t, 3> accel{};
};
/// Errors: `WrongType` unless byte 0 is 0x01, `TooShort`, `BadValue` for a
/// zero divisor.
tl::expected<SensorReport, ParseError> parse_sensor_report(std::span<const std::uint8_t> bytes);

}  // namespace kx::ar_drivers::nreal
