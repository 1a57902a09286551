#pragma once
// XREAL Air wire formats: MCU packets, IMU-interface command packets and
// sensor reports. Byte order: little-endian for every multi-byte field.
// Packets travel as 65-byte output reports (report id 0x00, then the 64
// packet bytes); replies arrive as 64-byte input reports.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <tl/expected.hpp>

#include "ar_drivers/glasses_driver.hpp"

namespace kx::ar_drivers::xreal_air {

/// Why a received packet or report was not usable.
struct ParseError {
  enum class Kind : std::uint8_t { TooShort, WrongType, BadHead, BadLength, BadValue };
  Kind kind;
  std::string message;
  const std::string& to_string() const { return message; }
};

/// The standard CRC-32 (reflected 0xEDB88320, initial 0xFFFFFFFF, final
/// complement), as zlib computes it.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

inline constexpr std::size_t kPacketSize = 64;
inline constexpr std::size_t kOutputReportSize = kPacketSize + 1;
using OutputReport = std::array<std::uint8_t, kOutputReportSize>;

// --- MCU packet ----------------------------------------------------------------
// 0 head 0xFD | 1 crc32 u32 over [5, 5 + length) | 5 length u16 (= data + 17)
// | 7 request id u32 (0x1337) | 11 timestamp u32 (0) | 15 command id u16
// | 17 reserved 5 bytes | 22 data 0..42 bytes | zeros to 64.
namespace mcu {
inline constexpr std::uint8_t kHead = 0xFD;
inline constexpr std::uint32_t kRequestId = 0x1337;
inline constexpr std::size_t kChecksumOffset = 1;
inline constexpr std::size_t kLengthOffset = 5;
inline constexpr std::size_t kRequestIdOffset = 7;
inline constexpr std::size_t kCommandOffset = 15;
inline constexpr std::size_t kDataOffset = 22;
inline constexpr std::size_t kLengthBase = kDataOffset - kLengthOffset;  // 17
inline constexpr std::size_t kMaxData = kPacketSize - kDataOffset;       // 42
static_assert(kLengthBase == 17 && kMaxData == 42);

inline constexpr std::uint16_t kGetDisplayMode = 0x07;
inline constexpr std::uint16_t kSetDisplayMode = 0x08;
inline constexpr std::uint16_t kGetSerial = 0x15;
inline constexpr std::uint16_t kClockSync = 0x1A;
}  // namespace mcu

/// The request for `command` with `data` (at most 42 bytes; longer data is
/// cut), checksum filled in.
OutputReport encode_mcu_request(std::uint16_t command, std::span<const std::uint8_t> data);

struct McuReply {
  std::uint16_t command = 0;
  std::vector<std::uint8_t> data;
};

/// A received MCU packet, taken as the glasses send it: its checksum is not
/// verified. Errors: `BadHead` when byte 0 is not 0xFD,
/// `TooShort`, `BadLength` when the length field is below 17 or the data
/// would run past the bytes received.
tl::expected<McuReply, ParseError> parse_mcu_reply(std::span<const std::uint8_t> packet);

// --- IMU-interface command packet ---------------------------------------------
// 0 head 0xAA | 1 crc32 u32 over [5, 5 + length) | 5 length u16 (= data + 3)
// | 7 command id | 8 data 0..56 bytes | zeros to 64.
namespace imu_cmd {
inline constexpr std::uint8_t kHead = 0xAA;
inline constexpr std::size_t kLengthOffset = 5;
inline constexpr std::size_t kCommandOffset = 7;
inline constexpr std::size_t kDataOffset = 8;
inline constexpr std::size_t kLengthBase = kDataOffset - kLengthOffset;  // 3
inline constexpr std::size_t kMaxData = kPacketSize - kDataOffset;       // 56
static_assert(kLengthBase == 3 && kMaxData == 56);

inline constexpr std::uint8_t kConfigLength = 0x14;
inline constexpr std::uint8_t kConfigChunk = 0x15;
inline constexpr std::uint8_t kStream = 0x19;
inline constexpr std::uint8_t kClockSync = 0x1A;
}  // namespace imu_cmd

OutputReport encode_imu_command(std::uint8_t command, std::span<const std::uint8_t> data);

struct ImuCommandReply {
  std::uint8_t command = 0;
  std::vector<std::uint8_t> data;
};

/// A reply on the IMU interface; its checksum is not verified. Errors:
/// `WrongType` when byte 0 is not 0xAA (a sensor report or other traffic),
/// `TooShort`, `BadLength` (length field outside 3..59).
tl::expected<ImuCommandReply, ParseError> parse_imu_command_reply(std::span<const std::uint8_t> packet);

// --- sensor report --------------------------------------------------------------
// 0 type 0x01 0x02 | 4 timestamp u64 ns | 12 gyro multiplier u16 | 14 gyro
// divisor u32 | 18, 21, 24 gyro x, y, z i24 | 27 accel multiplier u16 | 29
// accel divisor u32 | 33, 36, 39 accel x, y, z i24.
namespace sensor {
inline constexpr std::size_t kMinSize = 42;
inline constexpr std::size_t kReadSize = 128;
}  // namespace sensor

struct SensorReport {
  std::uint64_t timestamp_ns = 0;
  std::uint16_t gyro_multiplier = 0;
  std::uint32_t gyro_divisor = 0;
  std::array<std::int32_t, 3> gyro{};
  std::uint16_t accel_multiplier = 0;
  std::uint32_t accel_divisor = 0;
  std::array<std::int32_t, 3> accel{};
};

/// A sensor report. Errors: `WrongType` for any report that does not start
/// with 0x01 0x02, `TooShort` below 42 bytes, `BadValue` for a zero divisor.
tl::expected<SensorReport, ParseError> parse_sensor_report(std::span<const std::uint8_t> report);

struct Biases {
  glm::vec3 accel{0.0f};
  glm::vec3 gyro{0.0f};
};

/// The sample of a report: m/s² and rad/s with the biases added (the y and
/// z components take the z and y bias entries), timestamp in microseconds.
glasses_event::ImuSample to_imu_sample(const SensorReport& report, const Biases& biases);

}  // namespace kx::ar_drivers::xreal_air
