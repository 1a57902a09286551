#pragma once
// Frame pre-processing: the letterbox (shrink into a zero-padded square
// keeping the aspect ratio), the rotated crop, and the network input fill.

#include <cstdint>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "hand_detection/error.hpp"
#include "hand_detection/image.hpp"

namespace kx::hand_detection {

/// Reusable state of a separable triangle-filter (bilinear) resize of
/// 8-bit 3-channel images: the filter taps of the last sizes and the
/// intermediate rows.
class ImageResizer {
 public:
  /// Resizes a packed src_w × src_h image into a packed dst_w × dst_h one.
  /// Errors: sizes that do not match the buffers.
  tl::expected<void, std::string> resize(std::span<const std::uint8_t> src, std::int32_t src_w, std::int32_t src_h,
                                         std::span<std::uint8_t> dst, std::int32_t dst_w, std::int32_t dst_h);

 private:
  struct Taps {
    std::int32_t in = 0, out = 0;
    std::vector<std::int32_t> first;   // first input index per output
    std::vector<std::int32_t> count;   // taps per output
    std::vector<float> weights;        // `max_taps` per output
    std::int32_t max_taps = 0;
  };
  static void build(Taps& t, std::int32_t in, std::int32_t out);
  Taps horizontal_, vertical_;
  std::vector<float> rows_;  // the horizontally resized rows, src_h × dst_w × 3
};

class Preprocessor {
 public:
  struct Letterbox {
    const Mat& canvas;
    const Mat& resized;
  };

  /// Shrinks `image` (C columns, R rows) by s = min(h / R, w / C) into the
  /// middle of a zeroed target_width × target_height canvas. The canvas and
  /// resized image stay valid until the next letterbox.
  /// Errors: "resize: invalid dimensions", "resize src image: ...",
  /// "resize dst image: ...", "resize: ...".
  tl::expected<Letterbox, HandDetectionError> letterbox_resize(const Mat& image, std::int32_t target_width,
                                                               std::int32_t target_height);

  /// The rotated crop: pixel (u, v) samples the frame at the inverse of
  /// (u, v) = (c·x + s·y + tx, −s·x + c·y + ty), bilinearly; outside
  /// [0, C−2] × [0, R−2] it is black. Rows run on the runtime's pool.
  /// Requires out_width ≥ 1.
  const Mat& warp_roi(const Mat& frame, std::int32_t out_width, std::int32_t out_height, float c, float s, float tx,
                      float ty);

 private:
  ImageResizer resizer_;
  std::vector<std::uint8_t> source_;
  std::vector<std::uint8_t> destination_;
  Mat resized_;
  Mat canvas_;
  Mat crop_;
};

/// Writes the image as row-major RGB values in [0, 1] (byte × 1/255).
/// Errors: "tensor buffer length mismatch" when `out` does not hold exactly
/// rows × cols × 3 values (`out` is then untouched).
tl::expected<void, HandDetectionError> fill_input_tensor(const Mat& image, std::span<float> out);

}  // namespace kx::hand_detection
