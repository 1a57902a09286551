#include "gpu_capture/shared_capture_texture.hpp"

#include <algorithm>
#include <cstring>

namespace kx::tarvel::gpu_capture {

namespace {

/// Copies `rows` rows of `row_bytes`, in one piece where both sides' rows
/// follow each other without a gap.
void copy_rows(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* src, std::size_t src_stride,
               std::size_t row_bytes, std::uint32_t rows) {
  if (src_stride == dst_stride && dst_stride == row_bytes) {
    std::memcpy(dst, src, row_bytes * rows);
    return;
  }
  for (std::uint32_t y = 0; y < rows; ++y) std::memcpy(dst + y * dst_stride, src + y * src_stride, row_bytes);
}

}  // namespace

SharedCaptureTexture::SharedCaptureTexture(CaptureBridgeRef bridge, std::uint32_t width, std::uint32_t height)
    : bridge_(std::move(bridge)), width_(width), height_(height) {
  // Frame 0: zeros.
  lent_.owned.resize(stride() * height_);
  lent_.data = lent_.owned.data();
}

bool SharedCaptureTexture::write(const SourceFrame& frame) {
  if (frame.memory && frame.stride == stride()) {
    if (frame.rows_ready && frame.rows_ready(height_) < height_) return false;
    back_.kept = frame.memory;
    back_.data = frame.pixels;
  } else {
    back_.release();
    back_.owned.resize(stride() * height_);
    std::uint8_t* to = back_.owned.data();
    if (frame.rows_ready) {
      for (std::uint32_t y = 0; y < height_;) {
        const std::uint32_t in = std::min(frame.rows_ready(y + 1), height_);
        if (in <= y) return false;
        copy_rows(to + y * stride(), stride(), frame.pixels + y * frame.stride, frame.stride, stride(), in - y);
        y = in;
      }
    } else {
      copy_rows(to, stride(), frame.pixels, frame.stride, stride(), height_);
    }
    back_.data = to;
  }
  {
    std::lock_guard lock(mutex_);
    std::swap(back_, ready_);
    ready_.number = ++written_;
  }
  // What was the newest frame before is not read any more.
  back_.release();
  return true;
}

}  // namespace kx::tarvel::gpu_capture
