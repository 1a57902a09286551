// SHA-256 (FIPS 180-4) of a byte buffer.
#pragma once

#include <mbedtls/sha256.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zembra::xr {

inline std::optional<std::array<std::uint8_t, 32>> sha256(const void* data, std::size_t size) {
  std::array<std::uint8_t, 32> digest{};
  if (mbedtls_sha256_ret(static_cast<const unsigned char*>(data), size, digest.data(), 0) != 0) return std::nullopt;
  return digest;
}

}  // namespace zembra::xr
