// Calibration blobs of second-generation glasses laid out byte by byte.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "usb_protocol.hpp"

namespace zembra::xr::testing {

class Blob {
 public:
  explicit Blob(std::size_t size, std::uint16_t version = 3) : bytes_(size, 0) {
    if (size >= 8) u16(6, version);
  }
  Blob& u32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return *this;
  }
  Blob& u16(std::size_t at, std::uint16_t v) {
    bytes_[at] = static_cast<std::uint8_t>(v);
    bytes_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    return *this;
  }
  Blob& f32(std::size_t at, float v) { return u32(at, std::bit_cast<std::uint32_t>(v)); }
  Blob& floats(std::size_t at, std::initializer_list<float> values) {
    for (float v : values) {
      f32(at, v);
      at += 4;
    }
    return *this;
  }
  // The finished long packet: length and CRC-16 filled in.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out = bytes_;
    const auto n = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
    const std::uint16_t crc = crc16_xmodem(out.data() + 6, out.size() - 6);
    out[4] = static_cast<std::uint8_t>(crc);
    out[5] = static_cast<std::uint8_t>(crc >> 8);
    return out;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

inline std::vector<std::uint8_t> optical_blob() {
  return Blob(200)
      .u32(8, 1920)
      .u32(12, 1080)
      .floats(16, {1, 0, 0, 0})
      .floats(32, {0.03f, 0, 0})
      .floats(44, {0, 1, 0, 0})
      .floats(60, {-0.03f, 0, 0})
      .floats(80, {0, 1920, 0, 1080})
      .floats(120, {0, 1920, 0, 1080})
      .bytes();
}
inline std::vector<std::uint8_t> camera_blob() { return Blob(136).u32(8, 640).u32(12, 480).u32(44, 1).bytes(); }
inline std::vector<std::uint8_t> distortion_blob(std::uint32_t gw = 3, std::uint32_t gh = 2, std::size_t size = 76) {
  return Blob(size).u32(8, 1920).u32(12, 1080).u32(20, gw).u32(24, gh).bytes();
}
inline std::vector<std::uint8_t> gyro_drift_blob() { return Blob(28).u32(8, 1).floats(12, {1, 2, 3, 4}).bytes(); }
inline std::vector<std::uint8_t> imu_blob(std::size_t size = 124) {
  return Blob(size).floats(8, {0.1f, 0.2f, 0.3f}).f32(56, 0.5f).f32(64, 1.0f).floats(68, {-1, -2, -3}).bytes();
}
inline std::vector<std::uint8_t> mag_blob() { return Blob(56).floats(8, {7, 8, 9}).bytes(); }

}  // namespace zembra::xr::testing
