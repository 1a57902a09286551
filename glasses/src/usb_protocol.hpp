// Framing of glasses packets, protocols V1 and V2.
//
// V1 (first generation and Vessa), little-endian header, always the full
// packet size:
//   0 start 0xFF | 1 kind (0xFE request, 0xFC/0xFD response) | 2 crc u16 |
//   4 length u16 (12 + payload) | 6 stampFine u32 | 10 stampCoarse u32 |
//   14 msgId u16 | 16 reserved u16 | 18 payload | zero padding
//   crc = CRC-16/XMODEM over length + 2 bytes from offset 4.
// V2 (second generation), little-endian, header plus payload only:
//   0 version 0x10 | 1 type | 2 msgId u16 | 4 payload length u16 |
//   6 checksum u16 (sum of payload bytes) | 8 payload
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zembra::xr {

class XRDeviceProvider;

inline constexpr std::uint16_t kV1HeaderSize = 18;
inline constexpr std::uint16_t kV1LengthBase = 12;
inline constexpr std::uint16_t kV2HeaderSize = 8;

// (msgId, payload, payload length, stampFine, stampCoarse). The payload lives
// only for the duration of the call.
using ResponseHandler =
    std::function<void(std::uint16_t, const std::uint8_t*, std::uint16_t, std::uint32_t, std::uint32_t)>;

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR).
std::uint16_t crc16_xmodem(const std::uint8_t* bytes, std::size_t count);

class UsbProtocolValidatorV1 {
 public:
  virtual ~UsbProtocolValidatorV1() = default;
  // CRC-16/XMODEM; 0 for null or empty input.
  static std::uint16_t CalculateCrc16(const std::uint8_t* bytes, std::uint16_t count);
};

class UsbProtocolValidatorV2 {
 public:
  virtual ~UsbProtocolValidatorV2() = default;
  // Low 16 bits of the byte sum; 0 for null or empty input.
  static std::uint16_t CalculateChecksum(const std::uint8_t* bytes, std::uint16_t count);
};

class UsbProtocolBuilder {
 public:
  virtual ~UsbProtocolBuilder() = default;
  // Frames one command into `out` (at least packet_size bytes). 0 or -1.
  virtual int Build(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t payload_length,
                    std::uint8_t* out, std::uint16_t* out_length, std::uint16_t packet_size) = 0;
};

class UsbProtocolBuilderV1 final : public UsbProtocolBuilder, public UsbProtocolValidatorV1 {
 public:
  int Build(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t payload_length,
            std::uint8_t* out, std::uint16_t* out_length, std::uint16_t packet_size) override;
};

class UsbProtocolBuilderV2 final : public UsbProtocolBuilder, public UsbProtocolValidatorV2 {
 public:
  int Build(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t payload_length,
            std::uint8_t* out, std::uint16_t* out_length, std::uint16_t packet_size) override;
};

class UsbProtocolParser {
 public:
  virtual ~UsbProtocolParser() = default;
  // Checks and unframes one packet of the provider's packet size and hands it
  // to the handler. True when the packet was decoded.
  virtual bool Parse(const std::uint8_t* packet) = 0;
};

class UsbProtocolParserV1 final : public UsbProtocolParser, public UsbProtocolValidatorV1 {
 public:
  UsbProtocolParserV1(XRDeviceProvider* provider, ResponseHandler handler)
      : provider_(provider), handler_(std::move(handler)) {}
  bool Parse(const std::uint8_t* packet) override;
  // Errors: a bad length gives false (and a log line). A CRC mismatch is
  // logged and the packet still decoded.
  static bool DecodePacket(const std::uint8_t* packet, std::uint8_t* payload,
                           std::uint16_t* payload_length, std::uint16_t* msg_id,
                           std::uint16_t packet_size);

 private:
  XRDeviceProvider* provider_;
  ResponseHandler handler_;
};

class UsbProtocolParserV2 final : public UsbProtocolParser, public UsbProtocolValidatorV2 {
 public:
  UsbProtocolParserV2(XRDeviceProvider* provider, ResponseHandler handler)
      : provider_(provider), handler_(std::move(handler)) {}
  bool Parse(const std::uint8_t* packet) override;
  // Errors: a bad length gives false (and a log line). A checksum mismatch
  // is logged and the packet still decoded.
  static bool DecodePacket(const std::uint8_t* packet, std::uint8_t* payload,
                           std::uint16_t* payload_length, std::uint16_t* msg_id,
                           std::uint8_t* type, std::uint16_t packet_size);

 private:
  XRDeviceProvider* provider_;
  ResponseHandler handler_;
};

inline std::uint16_t read_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t read_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void write_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace zembra::xr
