// Helpers that lay out IMU payloads byte by byte, as the glasses send them.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace zembra::xr::testing {

inline void put_be_float(std::vector<std::uint8_t>& out, std::size_t at, float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

inline void put_le_float(std::vector<std::uint8_t>& out, std::size_t at, float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

inline void put_be24(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v >> 16);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  out[at + 2] = static_cast<std::uint8_t>(v);
}

inline void put_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// V1 0x0309: nine floats, three 24-bit delays, aux byte.
inline std::vector<std::uint8_t> v1_0309(const float (&values)[9], std::uint32_t d0, std::uint32_t d1,
                                         std::uint32_t d2, std::uint8_t aux) {
  std::vector<std::uint8_t> p(46, 0);
  for (int i = 0; i < 9; ++i) put_be_float(p, 4 * static_cast<std::size_t>(i), values[i]);
  put_be24(p, 36, d0);
  put_be24(p, 39, d1);
  put_be24(p, 42, d2);
  p[45] = aux;
  return p;
}

// V2 function 0x309: S, M, aux word, nine floats, D1, D2.
inline std::vector<std::uint8_t> v2_0309(std::uint32_t s, std::uint32_t m, std::uint16_t aux,
                                         const float (&values)[9], std::uint32_t d1, std::uint32_t d2) {
  std::vector<std::uint8_t> p(56, 0);
  put_le(p, 0, s, 4);
  put_le(p, 4, m, 4);
  put_le(p, 8, aux, 2);
  for (int i = 0; i < 9; ++i) put_le_float(p, 10 + 4 * static_cast<std::size_t>(i), values[i]);
  put_le(p, 46, d1, 3);
  put_le(p, 52, d2, 3);
  return p;
}

}  // namespace zembra::xr::testing
