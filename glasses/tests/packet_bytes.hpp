// Packets framed byte by byte from the USB protocol's tables, as the glasses
// send them; apart from the library's builders, so that a wrong convention
// cannot pass on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zembra::xr::testing {

// CRC-16/XMODEM bit by bit: polynomial 0x1021, initial 0, no reflection,
// no final XOR.
inline std::uint16_t xmodem_bitwise(const std::uint8_t* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

// Sets the CRC of a V1 packet: over `length` + 2 bytes from offset 4.
inline void seal_v1(std::vector<std::uint8_t>& packet) {
  const std::size_t length = static_cast<std::size_t>(packet[4] | (packet[5] << 8));
  const std::uint16_t crc = xmodem_bitwise(packet.data() + 4, length + 2);
  packet[2] = static_cast<std::uint8_t>(crc);
  packet[3] = static_cast<std::uint8_t>(crc >> 8);
}

// A V1 response (kind 0xFD) of the full packet size with its CRC.
inline std::vector<std::uint8_t> v1_frame(std::uint16_t id, const std::vector<std::uint8_t>& payload,
                                          std::uint32_t fine = 0, std::uint32_t coarse = 0, std::size_t size = 64) {
  std::vector<std::uint8_t> p(size, 0);
  p[0] = 0xFF;
  p[1] = 0xFD;
  const std::size_t length = 12 + payload.size();
  p[4] = static_cast<std::uint8_t>(length);
  p[5] = static_cast<std::uint8_t>(length >> 8);
  for (std::size_t i = 0; i < 4; ++i) {
    p[6 + i] = static_cast<std::uint8_t>(fine >> (8 * i));
    p[10 + i] = static_cast<std::uint8_t>(coarse >> (8 * i));
  }
  p[14] = static_cast<std::uint8_t>(id);
  p[15] = static_cast<std::uint8_t>(id >> 8);
  for (std::size_t i = 0; i < payload.size(); ++i) p[18 + i] = payload[i];
  seal_v1(p);
  return p;
}

// A V2 packet: header and payload, the checksum the byte sum of the payload.
inline std::vector<std::uint8_t> v2_frame(std::uint8_t version, std::uint16_t id,
                                          const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> p(8 + payload.size(), 0);
  p[0] = version;
  p[2] = static_cast<std::uint8_t>(id);
  p[3] = static_cast<std::uint8_t>(id >> 8);
  p[4] = static_cast<std::uint8_t>(payload.size());
  p[5] = static_cast<std::uint8_t>(payload.size() >> 8);
  unsigned sum = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    p[8 + i] = payload[i];
    sum += payload[i];
  }
  p[6] = static_cast<std::uint8_t>(sum);
  p[7] = static_cast<std::uint8_t>(sum >> 8);
  return p;
}

}  // namespace zembra::xr::testing
