#pragma once
// RayNeo wire formats. Commands are 4-byte output reports; every input
// report is 64 bytes starting with 0x99 and a type byte. Byte order:
// little-endian (the sensor values are f32).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

namespace kx::ar_drivers::rayneo {

struct RayNeoModel {
  std::uint16_t vendor_id;
  std::string_view name;
};
inline constexpr std::uint16_t kProductId = 0xAF50;
inline constexpr std::array kRayNeoModels{
    RayNeoModel{.vendor_id = 0x1BBB, .name = "RayNeo"},
    RayNeoModel{.vendor_id = 0x3941, .name = "RayNeo Max"},
};

struct ParseError {
  enum class Kind : std::uint8_t { TooShort, BadMagic, OtherType };
  Kind kind;
  std::string message;
  const std::string& to_string() const { return message; }
};

// --- command: 00 (report id) | 66 | code | 00 ----------------------------------
namespace command {
inline constexpr std::uint8_t kOpen = 0x00;  // also asks for the device information
inline constexpr std::uint8_t kStart = 0x01;
inline constexpr std::uint8_t kClose = 0x02;
inline constexpr std::uint8_t kDisplay3d = 0x06;
inline constexpr std::uint8_t kDisplay2d = 0x07;
}  // namespace command
using Command = std::array<std::uint8_t, 4>;
constexpr Command encode_command(std::uint8_t code) { return {0x00, 0x66, code, 0x00}; }

// --- reports -------------------------------------------------------------------
// 0 magic 0x99 | 1 type: 0x41 proximity far, 0x42 near, 0x65 sensor, 0xC8
// key or device information.
// Sensor: accel f32 at 4, 8, 12 | gyro (deg/s) f32 at 16, 20, 24 | mag f32 at 32, 36, 52.
// Key (0xC8 with byte 8 one of A B I Q R Y 09 01 02): key at byte 4.
// Device information (other 0xC8): serial text at 9..20, display flag at 43.
inline constexpr std::size_t kReportSize = 64;
inline constexpr std::uint8_t kMagic = 0x99;
static_assert(52 + 4 <= kReportSize && 43 < kReportSize);

namespace report {
struct ProximityFar {};
struct ProximityNear {};
struct Sensor {
  std::array<float, 3> accel{};
  std::array<float, 3> gyro_dps{};
  std::array<float, 3> mag{};
};
struct Key {
  std::uint8_t code = 0;
};
struct DeviceInfo {
  std::array<std::uint8_t, 12> serial{};
  std::uint8_t display_flag = 0;
};
}  // namespace report
using Report = std::variant<report::ProximityFar, report::ProximityNear, report::Sensor, report::Key, report::DeviceInfo>;

/// One input report. Errors: `TooShort` below 64 bytes, `BadMagic`,
/// `OtherType` for report types the driver does not use.
tl::expected<Report, ParseError> parse_report(std::span<const std::uint8_t> bytes);

}  // namespace kx::ar_drivers::rayneo
