#include "hand_detection/image.hpp"

#include <algorithm>
#include <cmath>

namespace kx::hand_detection {

namespace {
constexpr float kEpsilon = 1.1920929e-7f;
}  // namespace

void copy_frame(Mat& dst, const Mat& src) {
  dst.rows = src.rows;
  dst.cols = src.cols;
  dst.channels = src.channels;
  dst.step = src.step;
  dst.data.assign(src.data.begin(), src.data.end());
}

bool brightness_is_identity(float scale, float bias) {
  return std::fabs(scale - 1.0f) < kEpsilon && std::fabs(bias) < kEpsilon;
}

void adjust_brightness(Mat& frame, float scale, float bias) {
  if (brightness_is_identity(scale, bias)) return;
  std::uint8_t lut[256];
  for (int v = 0; v < 256; ++v) {
    // A multiply, then an add, in single precision (two statements are never
    // fused into one multiply-add).
    const float product = static_cast<float>(v) * scale;
    const float r = product + bias;
    const float rounded = std::round(r);
    // A scale or bias that is not a number gives 0 rather than an undefined cast.
    lut[v] = rounded >= 255.0f ? 255 : rounded >= 0.0f ? static_cast<std::uint8_t>(rounded) : 0;
  }
  for (auto& b : frame.data) b = lut[b];
}

}  // namespace kx::hand_detection
