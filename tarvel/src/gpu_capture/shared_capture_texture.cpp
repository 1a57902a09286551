#include "gpu_capture/shared_capture_texture.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kx::tarvel::gpu_capture {

SharedCaptureTexture::SharedCaptureTexture(CaptureBridgeRef bridge, std::uint32_t width, std::uint32_t height)
    : bridge_(std::move(bridge)),
      width_(width),
      height_(height),
      front_(static_cast<std::size_t>(width) * height * 4),
      back_(front_.size()) {}

bool SharedCaptureTexture::write(const std::uint8_t* src, std::size_t src_stride,
                                 const std::function<std::uint32_t(std::uint32_t)>& rows_ready) {
  if (rows_ready) {
    for (std::uint32_t y = 0; y < height_;) {
      const std::uint32_t in = std::min(rows_ready(y + 1), height_);
      if (in <= y) return false;
      copy_opaque_bgra(back_.data() + y * stride(), stride(), src + y * src_stride, src_stride, width_, in - y);
      y = in;
    }
  } else {
    copy_opaque_bgra(back_.data(), stride(), src, src_stride, width_, height_);
  }
  std::lock_guard lock(mutex_);
  front_.swap(back_);
  ++frame_number_;
  return true;
}

void copy_opaque_bgra(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* src, std::size_t src_stride,
                      std::uint32_t width, std::uint32_t height) {
  static_assert(std::endian::native == std::endian::little, "alpha is the high byte of a little-endian word");
#if defined(__SSE2__)
  // A large frame is read by another thread (the upload) long after: it is
  // written around the caches, as memcpy does with large copies, which
  // spares reading the destination in first.
  constexpr std::size_t kStreamFrom = std::size_t{1} << 20;
  const bool stream = std::size_t{width} * height * 4 >= kStreamFrom &&
                      reinterpret_cast<std::uintptr_t>(dst) % 16 == 0 && dst_stride % 16 == 0;
#endif
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = src + y * src_stride;
    std::uint8_t* d = dst + y * dst_stride;
    std::uint32_t x = 0;
#if defined(__SSE2__)
    // Four pixels at a time; this runs once per captured frame over every pixel.
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    if (stream) {
      for (; x + 4 <= width; x += 4) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + x * 4), _mm_or_si128(px, opaque));
      }
    }
    for (; x + 4 <= width; x += 4) {
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x * 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), _mm_or_si128(px, opaque));
    }
#endif
    for (; x < width; ++x) {
      std::uint32_t px;
      std::memcpy(&px, s + x * 4, 4);
      px |= 0xFF000000u;
      std::memcpy(d + x * 4, &px, 4);
    }
  }
#if defined(__SSE2__)
  if (stream) _mm_sfence();  // the streamed stores are seen before the frame is published
#endif
}

}  // namespace kx::tarvel::gpu_capture
