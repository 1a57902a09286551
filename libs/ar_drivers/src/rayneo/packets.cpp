#include "ar_drivers/rayneo_packets.hpp"

#include <algorithm>
#include <cstring>

namespace kx::ar_drivers::rayneo {
namespace {

float f32_at(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t bits = static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                       (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

bool is_key_marker(std::uint8_t b) {
  constexpr std::array<std::uint8_t, 9> kMarkers{'A', 'B', 'I', 'Q', 'R', 'Y', 0x09, 0x01, 0x02};
  return std::find(kMarkers.begin(), kMarkers.end(), b) != kMarkers.end();
}

}  // namespace

tl::expected<Report, ParseError> parse_report(std::span<const std::uint8_t> b) {
  if (b.size() < kReportSize)
    return tl::unexpected(ParseError{ParseError::Kind::TooShort, "report of " + std::to_string(b.size()) + " bytes"});
  if (b[0] != kMagic) return tl::unexpected(ParseError{ParseError::Kind::BadMagic, "report without 0x99"});
  switch (b[1]) {
    case 0x41: return report::ProximityFar{};
    case 0x42: return report::ProximityNear{};
    case 0x65: {
      report::Sensor s;
      for (std::size_t i = 0; i < 3; ++i) {
        s.accel[i] = f32_at(b, 4 + 4 * i);
        s.gyro_dps[i] = f32_at(b, 16 + 4 * i);
      }
      s.mag = {f32_at(b, 32), f32_at(b, 36), f32_at(b, 52)};
      return s;
    }
    case 0xC8: {
      if (is_key_marker(b[8])) return report::Key{b[4]};
      report::DeviceInfo info;
      std::copy(b.begin() + 9, b.begin() + 21, info.serial.begin());
      info.display_flag = b[43];
      return info;
    }
    default: return tl::unexpected(ParseError{ParseError::Kind::OtherType, "report type " + std::to_string(b[1])});
  }
}

}  // namespace kx::ar_drivers::rayneo
