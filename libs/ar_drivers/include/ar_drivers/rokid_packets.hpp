#pragma once
// Rokid input reports (64 bytes, byte 0 the report id). Byte order:
// little-endian; sensor values are f32.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include <tl/expected.hpp>

namespace kx::ar_drivers::rokid {

inline constexpr std::uint16_t kVendorId = 0x04D2;
inline constexpr std::size_t kReportSize = 64;

struct ParseError {
  enum class Kind : std::uint8_t { TooShort, OtherId };
  Kind kind;
  std::string message;
  const std::string& to_string() const { return message; }
};

namespace report {
// 0x11: 1 timestamp u64 ns | 9, 13, 17 accel | 21, 25, 29 gyro | 33, 37, 41
// mag | 45 key mask | 46 proximity byte.
struct Combined {
  static constexpr std::uint8_t kId = 0x11;
  static constexpr std::size_t kMinSize = 47;
  std::uint64_t timestamp_ns = 0;
  std::array<float, 3> accel{}, gyro{}, mag{};
  std::uint8_t keys = 0;
  std::uint8_t proximity = 0;
};
// 0x04: 1 sensor (1 accel, 2 gyro, 3 mag) | 9 timestamp u64 | 21, 25, 29 x, y, z.
struct Single {
  static constexpr std::uint8_t kId = 0x04;
  static constexpr std::size_t kMinSize = 33;
  std::uint8_t sensor = 0;
  std::uint64_t timestamp = 0;
  std::array<float, 3> values{};
};
// 0x02: 47 key mask | 51 proximity byte.
struct KeysProximity {
  static constexpr std::uint8_t kId = 0x02;
  static constexpr std::size_t kMinSize = 52;
  std::uint8_t keys = 0;
  std::uint8_t proximity = 0;
};
static_assert(Combined::kMinSize <= kReportSize && Single::kMinSize <= kReportSize &&
              KeysProximity::kMinSize <= kReportSize);
}  // namespace report
using Report = std::variant<report::Combined, report::Single, report::KeysProximity>;

/// One input report. Errors: `OtherId` for ids the driver ignores,
/// `TooShort` when the report ends before its last field.
tl::expected<Report, ParseError> parse_report(std::span<const std::uint8_t> bytes);

}  // namespace kx::ar_drivers::rokid
