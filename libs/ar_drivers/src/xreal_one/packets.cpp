#include "ar_drivers/xreal_one_packets.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx::ar_drivers::xreal_one {
namespace {

float f32_at(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

ParseError implausible(const char* what) { return {ParseError::Kind::Implausible, what}; }

template <std::size_t N>
std::size_t find(std::span<const std::uint8_t> hay, const std::array<std::uint8_t, N>& needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  return static_cast<std::size_t>(it - hay.begin());
}

}  // namespace

std::array<std::uint8_t, kCommandSize> encode_command(std::uint16_t id, std::uint8_t value) {
  return {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8), 0x00, 0x00, 0x00, 0x08, 0x80,
          0x00, 0x00, 0x01, 0x1A, 0x02, 0x08, value};
}

tl::expected<glasses_event::ImuSample, ParseError> parse_packet(std::span<const std::uint8_t> b) {
  if (b.size() < kPacketSize) return tl::unexpected(ParseError{ParseError::Kind::TooShort, "short packet"});
  b = b.first(kPacketSize);
  if (!std::equal(kHeader.begin(), kHeader.end(), b.begin()))
    return tl::unexpected(ParseError{ParseError::Kind::NoHeader, "no header"});
  if (find(b, kMarker) == b.size()) return tl::unexpected(ParseError{ParseError::Kind::NoMarker, "no marker"});
  std::uint64_t ts = 0;
  for (std::size_t i = 0; i < 8; ++i) ts |= static_cast<std::uint64_t>(b[kTimestampOffset + i]) << (8 * i);
  const float gx = f32_at(b, kGyroOffset), gy = f32_at(b, kGyroOffset + 4), gz = f32_at(b, kGyroOffset + 8);
  const float ax = f32_at(b, kAccelOffset), ay = f32_at(b, kAccelOffset + 4), az = f32_at(b, kAccelOffset + 8);
  const std::array<float, 6> all{gx, gy, gz, ax, ay, az};
  if (std::any_of(all.begin(), all.end(), [](float v) { return std::isnan(v); })) return tl::unexpected(implausible("NaN"));
  if (std::any_of(all.begin(), all.end(), [](float v) { return std::isinf(v); }))
    return tl::unexpected(implausible("infinite value"));
  if (std::abs(gx) > 1000 || std::abs(gy) > 1000 || std::abs(gz) > 1000) return tl::unexpected(implausible("gyroscope range"));
  if (std::abs(ax) > 100 || std::abs(ay) > 100 || std::abs(az) > 100) return tl::unexpected(implausible("accelerometer range"));
  const float glen = std::sqrt(gx * gx + gy * gy + gz * gz);
  const float alen = std::sqrt(ax * ax + ay * ay + az * az);
  if (glen < 1e-6f && alen < 1e-6f) return tl::unexpected(implausible("all zero"));
  if (alen < 5.0f || alen > 15.0f) return tl::unexpected(implausible("accelerometer length"));
  glasses_event::ImuSample s;
  s.timestamp = ts / 1000;
  s.accelerometer = {-ax, -az, -ay};
  s.gyroscope = {-gx, -gz, -gy};
  return s;
}

std::optional<glasses_event::ImuSample> StreamCutter::next() {
  while (buffer_.size() >= kHeader.size()) {
    const std::size_t at = find(std::span<const std::uint8_t>(buffer_), kHeader);
    if (at == buffer_.size()) {
      // No header anywhere: only the last five bytes can still begin one.
      buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(kHeader.size() - 1));
      return std::nullopt;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    if (buffer_.size() < kPacketSize) return std::nullopt;
    auto sample = parse_packet(buffer_);
    if (!sample) {
      ++rejected_;
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(kHeader.size()));
      continue;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(kPacketSize));
    return *sample;
  }
  return std::nullopt;
}

}  // namespace kx::ar_drivers::xreal_one
