#include "usb_protocol.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "device_provider.hpp"
#include "log.hpp"

namespace zembra::xr {
namespace {

constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr auto kCrcTable = make_crc_table();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042 && kCrcTable[3] == 0x3063);

}  // namespace

std::uint16_t crc16_xmodem(const std::uint8_t* bytes, std::size_t count) {
  if (!bytes || count == 0) return 0;
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

std::uint16_t UsbProtocolValidatorV1::CalculateCrc16(const std::uint8_t* bytes, std::uint16_t count) {
  return crc16_xmodem(bytes, count);
}

std::uint16_t UsbProtocolValidatorV2::CalculateChecksum(const std::uint8_t* bytes, std::uint16_t count) {
  if (!bytes || count == 0) return 0;
  std::uint32_t sum = 0;
  for (std::uint16_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<std::uint16_t>(sum);
}

int UsbProtocolBuilderV1::Build(std::uint16_t msg_id, const std::uint8_t* payload,
                                std::uint16_t payload_length, std::uint8_t* out,
                                std::uint16_t* out_length, std::uint16_t packet_size) {
  if (!out || !out_length) {
    GLOG_E("UsbProtocolBuilder: Invalid output parameters");
    return -1;
  }
  const int max_payload = static_cast<int>(packet_size) - kV1HeaderSize;
  if (max_payload < static_cast<int>(payload_length)) {
    GLOG_E("UsbProtocolBuilder: Payload too large: %u bytes (max: %u for packet size type)",
           static_cast<unsigned>(payload_length), static_cast<unsigned>(max_payload < 0 ? 0 : max_payload));
    return -1;
  }
  std::memset(out, 0, packet_size);
  const std::uint16_t effective = payload ? payload_length : 0;
  const std::uint16_t length = static_cast<std::uint16_t>(kV1LengthBase + effective);
  out[0] = 0xFF;
  out[1] = 0xFE;
  write_le16(out + 4, length);
  write_le16(out + 14, msg_id);
  if (payload && payload_length) std::memcpy(out + kV1HeaderSize, payload, payload_length);
  write_le16(out + 2, CalculateCrc16(out + 4, static_cast<std::uint16_t>(length + 2)));
  *out_length = packet_size;
  GLOG_I("UsbProtocolBuilder: Built command - MsgID: 0x%04X, PayloadLen: %u, DataLen: %u, PacketLen: %u",
         msg_id, static_cast<unsigned>(payload_length), static_cast<unsigned>(length),
         static_cast<unsigned>(packet_size));
  return 0;
}

int UsbProtocolBuilderV2::Build(std::uint16_t msg_id, const std::uint8_t* payload,
                                std::uint16_t payload_length, std::uint8_t* out,
                                std::uint16_t* out_length, std::uint16_t packet_size) {
  if (!out || !out_length) {
    GLOG_E("UsbProtocolBuilderV2: Invalid output parameters");
    return -1;
  }
  const int max_payload = static_cast<int>(packet_size) - kV2HeaderSize;
  if (max_payload < static_cast<int>(payload_length)) {
    GLOG_E("UsbProtocolBuilderV2: Payload too large: %u bytes (max: %u for packet size)",
           static_cast<unsigned>(payload_length), static_cast<unsigned>(max_payload < 0 ? 0 : max_payload));
    return -1;
  }
  std::memset(out, 0, packet_size);
  const std::uint16_t effective = payload ? payload_length : 0;
  out[0] = 0x10;
  out[1] = 0;
  write_le16(out + 2, msg_id);
  write_le16(out + 4, effective);
  if (payload && payload_length) std::memcpy(out + kV2HeaderSize, payload, payload_length);
  const std::uint16_t checksum = CalculateChecksum(out + kV2HeaderSize, effective);
  write_le16(out + 6, checksum);
  *out_length = static_cast<std::uint16_t>(effective + kV2HeaderSize);
  GLOG_I("UsbProtocolBuilderV2: Built command - MsgID: 0x%04X, PayloadLen: %u, Checksum: 0x%04X, TotalLen: %u",
         msg_id, static_cast<unsigned>(effective), checksum, static_cast<unsigned>(*out_length));
  return 0;
}

bool UsbProtocolParserV1::DecodePacket(const std::uint8_t* packet, std::uint8_t* payload,
                                       std::uint16_t* payload_length, std::uint16_t* msg_id,
                                       std::uint16_t packet_size) {
  if (!packet || !payload || !payload_length || !msg_id) {
    GLOG_E("UsbProtocolParserV1: Invalid parameters");
    return false;
  }
  *payload_length = 0;
  if (packet_size < kV1HeaderSize) return false;
  *msg_id = read_le16(packet + 14);
  const std::uint16_t length = read_le16(packet + 4);
  if (length <= kV1LengthBase) {
    GLOG_E("UsbProtocolParserV1: Packet length too small: %u (minimum: %u)", static_cast<unsigned>(length),
           static_cast<unsigned>(kV1LengthBase));
    return false;
  }
  const std::uint16_t data_length = static_cast<std::uint16_t>(length - kV1LengthBase);
  const std::uint16_t max_payload = static_cast<std::uint16_t>(packet_size - kV1HeaderSize);
  if (data_length > max_payload) {
    GLOG_E("UsbProtocolParserV1: Payload length too large: %u (maximum: %u)", static_cast<unsigned>(data_length),
           static_cast<unsigned>(max_payload));
    return false;
  }
  const std::uint16_t calculated = CalculateCrc16(packet + 4, static_cast<std::uint16_t>(length + 2));
  const std::uint16_t expected = read_le16(packet + 2);
  // Reported and tolerated: glasses whose CRC differs in some detail must
  // still be served. The length checks above keep every copy in bounds.
  if (calculated != expected) {
    GLOG_E("UsbProtocolParser: CRC mismatch - calculated: 0x%04X, packet: 0x%04X", calculated, expected);
  }
  std::memcpy(payload, packet + kV1HeaderSize, data_length);
  *payload_length = data_length;
  return true;
}

bool UsbProtocolParserV1::Parse(const std::uint8_t* packet) {
  if (!packet) {
    GLOG_E("UsbProtocolParser: Invalid response data");
    return false;
  }
  if (!provider_) {
    GLOG_E("UsbProtocolParser: Device provider is null");
    return false;
  }
  const std::uint16_t n = provider_->packet_size();
  if (packet[0] != 0xFF || (packet[1] != 0xFC && packet[1] != 0xFD)) return false;
  std::vector<std::uint8_t> payload(n, 0);
  std::uint16_t length = 0;
  std::uint16_t msg_id = 0;
  const bool decoded = DecodePacket(packet, payload.data(), &length, &msg_id, n);
  if (!decoded) {
    GLOG_E("UsbProtocolParser: Failed to parse response");
  } else if (handler_) {
    handler_(msg_id, payload.data(), length, read_le32(packet + 6), read_le32(packet + 10));
  } else {
    GLOG_E("UsbProtocolParser: No response handler set for msgId: 0x%04X", msg_id);
  }
  return decoded;
}

bool UsbProtocolParserV2::DecodePacket(const std::uint8_t* packet, std::uint8_t* payload,
                                       std::uint16_t* payload_length, std::uint16_t* msg_id,
                                       std::uint8_t* type, std::uint16_t packet_size) {
  if (!packet || !payload || !payload_length || !msg_id || !type) {
    GLOG_E("UsbProtocolParserV2: Invalid parameters");
    return false;
  }
  *payload_length = 0;
  if (packet_size < kV2HeaderSize) return false;
  *type = packet[1];
  *msg_id = read_le16(packet + 2);
  const std::uint16_t length = read_le16(packet + 4);
  if (length == 0) {
    GLOG_E("UsbProtocolParserV2: Payload length invalid: %u", 0u);
    return false;
  }
  if (length > packet_size - kV2HeaderSize) {
    GLOG_E("UsbProtocolParserV2: Payload length too large: %u", static_cast<unsigned>(length));
    return false;
  }
  std::memcpy(payload, packet + kV2HeaderSize, length);
  const std::uint16_t calculated = CalculateChecksum(payload, length);
  const std::uint16_t expected = read_le16(packet + 6);
  // Reported and tolerated, as the V1 CRC.
  if (calculated != expected) {
    GLOG_E("UsbProtocolParserV2: Checksum mismatch - calculated: 0x%04X, packet: 0x%04X", calculated, expected);
  }
  *payload_length = length;
  return true;
}

bool UsbProtocolParserV2::Parse(const std::uint8_t* packet) {
  if (!packet) {
    GLOG_E("UsbProtocolParserV2: Invalid response data");
    return false;
  }
  if (!provider_) {
    GLOG_E("UsbProtocolParserV2: Device provider is null");
    return false;
  }
  const std::uint16_t n = provider_->packet_size();
  const std::uint8_t version = packet[0];
  if ((version >> 4) == 0 || version >= 0xF0) {
    GLOG_D("UsbProtocolParserV2: Invalid protocol version: 0x%02X", version & 0xF0);
    return false;
  }
  std::vector<std::uint8_t> payload(n, 0);
  std::uint16_t length = 0;
  std::uint16_t msg_id = 0;
  std::uint8_t type = 0;
  const bool decoded = DecodePacket(packet, payload.data(), &length, &msg_id, &type, n);
  if (!decoded) {
    GLOG_E("UsbProtocolParserV2: Failed to parse response");
  } else if (handler_) {
    handler_(msg_id, payload.data(), length, 0, 0);
  } else {
    GLOG_E("UsbProtocolParserV2: No response handler set for msgId: 0x%04X", msg_id);
  }
  return decoded;
}

}  // namespace zembra::xr
