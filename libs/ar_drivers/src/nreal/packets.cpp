#include "ar_drivers/nreal_packets.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ar_drivers/xreal_air_packets.hpp"

namespace kx::ar_drivers::nreal {
namespace {

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

ParseError malformed(std::string what) { return {ParseError::Kind::Malformed, std::move(what)}; }

}  // namespace

std::optional<std::array<std::uint8_t, kMcuPacketSize>> encode_mcu_packet(const McuPacket& p) {
  if (p.data.size() > kMcuMaxData) return std::nullopt;
  std::string text = "\x02:";
  text += p.category;
  text += ':';
  text += p.command;
  text += ':';
  text += p.data;
  text += ":0:";
  const auto crc = xreal_air::crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  text += fmt::format("{:>8x}:\x03", crc);
  std::array<std::uint8_t, kMcuPacketSize> out{};
  std::copy(text.begin(), text.end(), out.begin());
  return out;
}

tl::expected<McuPacket, ParseError> parse_mcu_packet(std::span<const std::uint8_t> b) {
  b = b.first(std::min(b.size(), kMcuPacketSize));
  if (b.size() < 3 || b[0] != 0x02 || b[1] == 0x03) return tl::unexpected(malformed("no packet start"));
  auto etx = std::find(b.begin() + 2, b.end(), std::uint8_t{0x03});
  if (etx == b.end()) return tl::unexpected(malformed("no packet end"));
  const std::string text(b.begin(), etx);
  std::vector<std::size_t> colons;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == ':') colons.push_back(i);
  if (colons.size() < 3 || colons[0] + 1 >= text.size() || colons[1] + 1 >= text.size())
    return tl::unexpected(malformed("too few fields"));
  McuPacket p;
  p.category = text[colons[0] + 1];
  p.command = text[colons[1] + 1];
  // The data run to the next ':' or to the end of the text; what follows
  // the data (time stamp, checksum) is not examined.
  const std::size_t data_end = colons.size() > 3 ? colons[3] : text.size();
  p.data = text.substr(colons[2] + 1, data_end - colons[2] - 1);
  return p;
}

tl::expected<ConfigChunk, ParseError> parse_config_chunk(std::span<const std::uint8_t> r) {
  if (r.size() < 3) return tl::unexpected(ParseError{ParseError::Kind::TooShort, "short configuration reply"});
  ConfigChunk c;
  c.more = r[1] == 1;
  if (!c.more) return c;
  const std::size_t n = r[2];
  if (3 + n > r.size()) return tl::unexpected(malformed("configuration chunk length " + std::to_string(n)));
  c.bytes.assign(r.begin() + 3, r.begin() + 3 + static_cast<std::ptrdiff_t>(n));
  return c;
}

tl::expected<SensorReport, ParseError> parse_sensor_report(std::span<const std::uint8_t> b) {
  if (b.empty() || b[0] != 0x01) return tl::unexpected(ParseError{ParseError::Kind::WrongType, "not a sensor report"});
  if (b.size() < kSensorMinSize)
    return tl::unexpected(ParseError{ParseError::Kind::TooShort, "sensor report of " + std::to_string(b.size()) + " bytes"});
  SensorReport r;
  r.timestamp_ns = static_cast<std::uint64_t>(u32_at(b, 44)) | (static_cast<std::uint64_t>(u32_at(b, 48)) << 32);
  r.gyro_multiplier = u32_at(b, 52);
  r.gyro_divisor = u32_at(b, 56);
  r.accel_multiplier = u32_at(b, 80);
  r.accel_divisor = u32_at(b, 84);
  for (std::size_t i = 0; i < 3; ++i) {
    r.gyro[i] = static_cast<std::int32_t>(u32_at(b, 60 + 4 * i));
    r.accel[i] = static_cast<std::int32_t>(u32_at(b, 88 + 4 * i));
  }
  if (r.gyro_divisor == 0 || r.accel_divisor == 0)
    return tl::unexpected(ParseError{ParseError::Kind::BadValue, "sensor report with a zero divisor"});
  return r;
}

}  // namespace kx::ar_drivers::nreal
