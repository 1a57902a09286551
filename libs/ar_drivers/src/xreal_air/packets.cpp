#include "ar_drivers/xreal_air.hpp"
#include "ar_drivers/xreal_air_packets.hpp"

#include <algorithm>
#include <cstring>

namespace kx::ar_drivers::xreal_air {
namespace {

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(le32(b, at)) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}
std::int32_t le24_signed(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t v = static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                    (static_cast<std::uint32_t>(b[at + 2]) << 16);
  if (v & 0x800000u) v |= 0xFF000000u;
  return static_cast<std::int32_t>(v);
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

ParseError fail(ParseError::Kind kind, std::string message) { return ParseError{kind, std::move(message)}; }

// Fills the checksum of a packet (without report id) whose length field is set.
void seal(std::span<std::uint8_t, kPacketSize> packet, std::size_t length_offset, std::size_t length) {
  put32(&packet[1], crc32(packet.subspan(length_offset, length)));
}

}  // namespace

const AirModel* find_air_model(std::uint16_t product_id) {
  for (const auto& m : kAirModels)
    if (std::find(m.product_ids.begin(), m.product_ids.end(), product_id) != m.product_ids.end()) return &m;
  return nullptr;
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return ~c;
}

OutputReport encode_mcu_request(std::uint16_t command, std::span<const std::uint8_t> data) {
  data = data.first(std::min(data.size(), mcu::kMaxData));
  OutputReport out{};
  std::span<std::uint8_t, kPacketSize> p(out.data() + 1, kPacketSize);
  const auto length = static_cast<std::uint16_t>(data.size() + mcu::kLengthBase);
  p[0] = mcu::kHead;
  put16(&p[mcu::kLengthOffset], length);
  put32(&p[mcu::kRequestIdOffset], mcu::kRequestId);
  put16(&p[mcu::kCommandOffset], command);
  std::copy(data.begin(), data.end(), p.begin() + mcu::kDataOffset);
  seal(p, mcu::kLengthOffset, length);
  return out;
}

tl::expected<McuReply, ParseError> parse_mcu_reply(std::span<const std::uint8_t> packet) {
  if (packet.empty()) return tl::unexpected(fail(ParseError::Kind::TooShort, "empty MCU packet"));
  if (packet[0] != mcu::kHead) return tl::unexpected(fail(ParseError::Kind::BadHead, "Malformed packet received"));
  if (packet.size() < mcu::kDataOffset)
    return tl::unexpected(fail(ParseError::Kind::TooShort, "MCU packet of " + std::to_string(packet.size()) + " bytes"));
  const std::size_t length = le16(packet, mcu::kLengthOffset);
  if (length < mcu::kLengthBase || mcu::kLengthOffset + length > std::min(packet.size(), kPacketSize))
    return tl::unexpected(fail(ParseError::Kind::BadLength, "MCU packet length field " + std::to_string(length)));
  McuReply reply;
  reply.command = le16(packet, mcu::kCommandOffset);
  auto data = packet.subspan(mcu::kDataOffset, length - mcu::kLengthBase);
  reply.data.assign(data.begin(), data.end());
  return reply;
}

OutputReport encode_imu_command(std::uint8_t command, std::span<const std::uint8_t> data) {
  data = data.first(std::min(data.size(), imu_cmd::kMaxData));
  OutputReport out{};
  std::span<std::uint8_t, kPacketSize> p(out.data() + 1, kPacketSize);
  const auto length = static_cast<std::uint16_t>(data.size() + imu_cmd::kLengthBase);
  p[0] = imu_cmd::kHead;
  put16(&p[imu_cmd::kLengthOffset], length);
  p[imu_cmd::kCommandOffset] = command;
  std::copy(data.begin(), data.end(), p.begin() + imu_cmd::kDataOffset);
  seal(p, imu_cmd::kLengthOffset, length);
  return out;
}

tl::expected<ImuCommandReply, ParseError> parse_imu_command_reply(std::span<const std::uint8_t> packet) {
  if (packet.empty() || packet[0] != imu_cmd::kHead)
    return tl::unexpected(fail(ParseError::Kind::WrongType, "not a command reply"));
  if (packet.size() < imu_cmd::kDataOffset)
    return tl::unexpected(fail(ParseError::Kind::TooShort, "command reply of " + std::to_string(packet.size()) + " bytes"));
  const std::size_t length = le16(packet, imu_cmd::kLengthOffset);
  if (length < imu_cmd::kLengthBase || imu_cmd::kLengthOffset + length > std::min(packet.size(), kPacketSize))
    return tl::unexpected(fail(ParseError::Kind::BadLength, "command reply length field " + std::to_string(length)));
  ImuCommandReply reply;
  reply.command = packet[imu_cmd::kCommandOffset];
  auto data = packet.subspan(imu_cmd::kDataOffset, length - imu_cmd::kLengthBase);
  reply.data.assign(data.begin(), data.end());
  return reply;
}

tl::expected<SensorReport, ParseError> parse_sensor_report(std::span<const std::uint8_t> report) {
  if (report.size() < 2 || report[0] != 0x01 || report[1] != 0x02)
    return tl::unexpected(fail(ParseError::Kind::WrongType, "not a sensor report"));
  if (report.size() < sensor::kMinSize)
    return tl::unexpected(fail(ParseError::Kind::TooShort, "sensor report of " + std::to_string(report.size()) + " bytes"));
  SensorReport r;
  r.timestamp_ns = le64(report, 4);
  r.gyro_multiplier = le16(report, 12);
  r.gyro_divisor = le32(report, 14);
  for (std::size_t i = 0; i < 3; ++i) r.gyro[i] = le24_signed(report, 18 + 3 * i);
  r.accel_multiplier = le16(report, 27);
  r.accel_divisor = le32(report, 29);
  for (std::size_t i = 0; i < 3; ++i) r.accel[i] = le24_signed(report, 33 + 3 * i);
  if (r.gyro_divisor == 0 || r.accel_divisor == 0)
    return tl::unexpected(fail(ParseError::Kind::BadValue, "sensor report with a zero divisor"));
  return r;
}

glasses_event::ImuSample to_imu_sample(const SensorReport& r, const Biases& biases) {
  auto scale = [](std::int32_t raw, std::uint32_t mul, std::uint32_t div, float unit) {
    return static_cast<float>(raw) * static_cast<float>(mul) / static_cast<float>(div) * unit;
  };
  glm::vec3 a, g;
  for (int i = 0; i < 3; ++i) {
    a[i] = scale(r.accel[static_cast<std::size_t>(i)], r.accel_multiplier, r.accel_divisor, 9.81f);
    g[i] = scale(r.gyro[static_cast<std::size_t>(i)], r.gyro_multiplier, r.gyro_divisor, 0.017453292f);
  }
  glasses_event::ImuSample s;
  s.timestamp = r.timestamp_ns / 1000;
  s.accelerometer = {a.x + biases.accel.x, a.y + biases.accel.z, a.z + biases.accel.y};
  s.gyroscope = {g.x + biases.gyro.x, g.y + biases.gyro.z, g.z + biases.gyro.y};
  return s;
}

}  // namespace kx::ar_drivers::xreal_air
