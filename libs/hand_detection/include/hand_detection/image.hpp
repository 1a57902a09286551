#pragma once
// The 8-bit image record the detector works on, and the two frame operations
// the passthrough camera thread uses.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kx::hand_detection {

/// An 8-bit image in row-major order: `rows` × `step` bytes, `channels`
/// bytes per pixel (3, blue-green-red, for camera frames). Same fields as
/// the camera library's `camera_capture::Mat`; a new one is empty.
struct Mat {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::uint8_t channels = 0;
  std::size_t step = 0;
  std::vector<std::uint8_t> data;

  bool empty() const { return data.empty(); }
  /// The `cols` × `channels` bytes of row `i`. Errors: a row outside the
  /// buffer is a programming error and stops the program.
  std::span<const std::uint8_t> row(std::int32_t i) const;
  std::span<std::uint8_t> row(std::int32_t i);
};

/// Makes `dst` an exact copy of `src` (sizes, step and bytes), reusing the
/// destination's buffer when it is large enough.
void copy_frame(Mat& dst, const Mat& src);

/// r = v × scale + bias in single precision, rounded half away from zero and
/// clamped to [0, 255], for every byte (row padding included). Scale 1 and
/// bias 0 (within 1.1920929e-7) leave the bytes untouched.
void adjust_brightness(Mat& frame, float scale, float bias);

/// True when (scale, bias) changes bytes, that is when it is not the identity.
bool brightness_is_identity(float scale, float bias);

}  // namespace kx::hand_detection
