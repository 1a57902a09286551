#pragma once
// Frame conversion: every pixel format the back ends deliver into an 8-bit
// blue-green-red image.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "camera_capture/mat.hpp"

namespace kx::camera_capture {

/// One pixel from Y, U, V by ITU-R BT.601 limited range in 8-bit fixed
/// point, as blue, green, red.
constexpr std::array<std::uint8_t, 3> yuv_to_bgr(int y, int u, int v) {
  const int c = y - 16, d = u - 128, e = v - 128;
  const auto clamp = [](int x) { return static_cast<std::uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); };
  return {clamp((298 * c + 516 * d + 128) >> 8), clamp((298 * c - 100 * d - 208 * e + 128) >> 8),
          clamp((298 * c + 409 * e + 128) >> 8)};
}

/// Converts delivered frames into BGR images. Keeps a JPEG decoder and a
/// scratch buffer between frames. Thread: one thread at a time.
class FrameConverter {
 public:
  FrameConverter();
  ~FrameConverter();
  FrameConverter(FrameConverter&&) noexcept;
  FrameConverter& operator=(FrameConverter&&) noexcept;

  /// Makes `image` a w × h BGR image and converts the frame into it.
  ///
  /// The image's buffer is kept when it already holds 3·w·h bytes, else
  /// replaced by a zero-filled one. By `code`: "NV12", "YUYV" (BT.601),
  /// "BGRA", "RGBA", "RGB3" (red and blue swapped) and "MJPG" (decoded;
  /// a JPEG of another size fills the overlapping corner) are converted;
  /// any other code is copied when it holds exactly 3·w·h bytes. A frame
  /// that fails its size test leaves the bytes as they were and still
  /// succeeds.
  ///
  /// Errors: "Failed to decode MJPEG" (the image keeps its new size).
  tl::expected<void, std::string> convert(std::uint32_t code, std::span<const std::uint8_t> data, std::uint32_t width,
                                          std::uint32_t height, Mat& image);

 private:
  struct Jpeg;
  tl::expected<void, std::string> decode_jpeg(std::span<const std::uint8_t> data, std::uint32_t width,
                                              std::uint32_t height, Mat& image);
  std::unique_ptr<Jpeg> jpeg_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace kx::camera_capture
