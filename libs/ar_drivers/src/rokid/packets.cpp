#include "ar_drivers/rokid_packets.hpp"

#include <cstring>

namespace kx::ar_drivers::rokid {
namespace {

std::uint64_t u64_at(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  return v;
}
float f32_at(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
std::array<float, 3> vec_at(std::span<const std::uint8_t> b, std::size_t at) {
  return {f32_at(b, at), f32_at(b, at + 4), f32_at(b, at + 8)};
}

ParseError too_short(std::size_t n, std::uint8_t id) {
  return {ParseError::Kind::TooShort, "report " + std::to_string(id) + " of " + std::to_string(n) + " bytes"};
}

}  // namespace

tl::expected<Report, ParseError> parse_report(std::span<const std::uint8_t> b) {
  if (b.empty()) return tl::unexpected(ParseError{ParseError::Kind::TooShort, "empty report"});
  switch (b[0]) {
    case report::Combined::kId: {
      if (b.size() < report::Combined::kMinSize) return tl::unexpected(too_short(b.size(), b[0]));
      report::Combined r;
      r.timestamp_ns = u64_at(b, 1);
      r.accel = vec_at(b, 9);
      r.gyro = vec_at(b, 21);
      r.mag = vec_at(b, 33);
      r.keys = b[45];
      r.proximity = b[46];
      return r;
    }
    case report::Single::kId: {
      if (b.size() < report::Single::kMinSize) return tl::unexpected(too_short(b.size(), b[0]));
      return report::Single{b[1], u64_at(b, 9), vec_at(b, 21)};
    }
    case report::KeysProximity::kId: {
      if (b.size() < report::KeysProximity::kMinSize) return tl::unexpected(too_short(b.size(), b[0]));
      return report::KeysProximity{b[47], b[51]};
    }
    default: return tl::unexpected(ParseError{ParseError::Kind::OtherId, "report id " + std::to_string(b[0])});
  }
}

}  // namespace kx::ar_drivers::rokid
