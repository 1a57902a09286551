#pragma once
// The value conversions of the weight converter: fp16 to f32, and the
// reordering of TFLite weight layouts into the networks' layouts.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx::hand_detection::convert {

/// IEEE 754 half precision to single precision (subnormals, infinities and
/// not-a-number included).
inline float half_to_float(std::uint16_t h) {
  const int sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
  float v;
  if (exponent == 0) {
    v = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    v = mantissa ? NAN : INFINITY;
  } else {
    v = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  }
  return sign ? -v : v;
}

/// Convolution filter [out, k, k, in] → [out, in, k, k].
inline std::vector<float> conv_from_ohwi(const std::vector<float>& src, std::size_t out, std::size_t k, std::size_t in) {
  std::vector<float> dst(src.size());
  for (std::size_t o = 0; o < out; ++o)
    for (std::size_t y = 0; y < k; ++y)
      for (std::size_t x = 0; x < k; ++x)
        for (std::size_t c = 0; c < in; ++c) dst[((o * in + c) * k + y) * k + x] = src[((o * k + y) * k + x) * in + c];
  return dst;
}

/// Depthwise filter [1, k, k, channels] → [channels, 1, k, k].
inline std::vector<float> depthwise_from_1hwc(const std::vector<float>& src, std::size_t k, std::size_t channels) {
  std::vector<float> dst(src.size());
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t y = 0; y < k; ++y)
      for (std::size_t x = 0; x < k; ++x) dst[(c * k + y) * k + x] = src[(y * k + x) * channels + c];
  return dst;
}

/// Fully connected weights [n, in] → [in, n].
inline std::vector<float> transpose(const std::vector<float>& src, std::size_t n, std::size_t in) {
  std::vector<float> dst(src.size());
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = 0; i < in; ++i) dst[i * n + j] = src[j * in + i];
  return dst;
}

}  // namespace kx::hand_detection::convert
