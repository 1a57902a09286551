#include "ar_drivers/zembra_packets.hpp"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace kx::ar_drivers::zembra {
namespace {

constexpr std::array<std::uint16_t, 256> make_table() {
  std::array<std::uint16_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i << 8;
    for (int k = 0; k < 8; ++k) c = (c & 0x8000u) ? ((c << 1) ^ 0x1021u) : (c << 1);
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}
constexpr auto kTable = make_table();

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
float be_f32(std::span<const std::uint8_t> b, std::size_t at) {
  const std::uint32_t bits = (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
                             (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

std::uint16_t crc16_xmodem(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ b) & 0xFF]);
  return crc;
}

std::array<std::uint8_t, kPacketSize + 1> encode_request(std::uint16_t command, std::uint8_t data) {
  std::array<std::uint8_t, kPacketSize + 1> out{};
  std::uint8_t* p = out.data() + 1;
  p[0] = 0xFF;
  p[1] = 0xFE;
  const std::uint16_t length = kLengthBase + 1;
  p[4] = static_cast<std::uint8_t>(length);
  p[5] = static_cast<std::uint8_t>(length >> 8);
  p[14] = static_cast<std::uint8_t>(command);
  p[15] = static_cast<std::uint8_t>(command >> 8);
  p[kDataOffset] = data;
  const std::uint16_t crc = crc16_xmodem(std::span<const std::uint8_t>(p + 4, 2 + length));
  p[2] = static_cast<std::uint8_t>(crc);
  p[3] = static_cast<std::uint8_t>(crc >> 8);
  return out;
}

tl::expected<Response, ParseError> parse_response(std::span<const std::uint8_t> buffer, std::size_t n) {
  n = std::min(n, buffer.size());
  if (n <= 17) return tl::unexpected(ParseError{fmt::format("parse_response: response too short (length {})", n)});
  const std::size_t length = le16(buffer, 4);
  if (length <= 11) return tl::unexpected(ParseError{fmt::format("parse_response: payload_len_field {} too small", length)});
  const auto inconsistent = [&] {
    return ParseError{fmt::format("parse_response: data_len {} inconsistent with total_rsp_len {} or packet size",
                                  length - kLengthBase, n)};
  };
  if (length > kPacketSize - 6) return tl::unexpected(inconsistent());
  const std::size_t data_len = length - kLengthBase;
  if (n < data_len + kDataOffset) return tl::unexpected(inconsistent());
  Response r;
  r.crc_computed = crc16_xmodem(buffer.subspan(4, 2 + length));
  r.crc_field = le16(buffer, 2);
  r.crc_ok = r.crc_computed == r.crc_field;
  r.command = le16(buffer, 14);
  auto data = buffer.subspan(kDataOffset, data_len);
  r.data.assign(data.begin(), data.end());
  return r;
}

std::string crc_mismatch_message(const Response& r) {
  return fmt::format("parse_response: CRC mismatch. Expected {:04X}, Got {:04X} for CmdID {:04X}", r.crc_computed,
                     r.crc_field, r.command);
}

tl::expected<Orientation, ParseError> decode_orientation(std::span<const std::uint8_t> data) {
  if (data.size() < 12) return tl::unexpected(ParseError{"Failed to parse IMU packet"});
  float q0, q1, q2, q3;
  Orientation out;
  if (data.size() >= 36) {
    q0 = be_f32(data, 20);
    q1 = be_f32(data, 24);
    q2 = be_f32(data, 28);
    q3 = be_f32(data, 32);
  } else {
    const float h0 = be_f32(data, 0) * 0.017453292f * 0.5f;
    const float h1 = be_f32(data, 4) * 0.017453292f * 0.5f;
    const float h2 = be_f32(data, 8) * 0.017453292f * 0.5f;
    const float c0 = std::cos(h0), s0 = std::sin(h0), c1 = std::cos(h1), s1 = std::sin(h1), c2 = std::cos(h2),
                s2 = std::sin(h2);
    q0 = c0 * c1 * c2 - s0 * s1 * s2;
    q1 = s0 * c1 * c2 - c0 * s1 * s2;
    q2 = c0 * s1 * c2 + s0 * c1 * s2;
    q3 = c0 * c1 * s2 + s0 * s1 * c2;
    const float sum = q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3;
    const float m = std::sqrt(sum);
    if (std::isnan(sum) || m < 0.001f) {
      out.bad_magnitude = m;
      q0 = 1.0f;
      q1 = q2 = q3 = 0.0f;
    } else {
      q0 /= m;
      q1 /= m;
      q2 /= m;
      q3 /= m;
    }
  }
  out.rotation = glm::quat(q3, q1, -q0, -q2);
  return out;
}

}  // namespace kx::ar_drivers::zembra
