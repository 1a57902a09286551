#include "camera_capture/convert.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

#include "camera_capture/core.hpp"

namespace kx::camera_capture {
namespace {

// A decoded JPEG of another size than the frame states is cut to the
// frame; one that claims more pixels than this is refused outright.
constexpr std::uint64_t kMaxJpegPixels = std::uint64_t{1} << 26;

inline std::uint8_t clamp_byte(int x) { return static_cast<std::uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); }

// One pixel's three bytes from its luma and its pair's chroma terms.
inline void yuv_pixel(int y, int b, int g, int r, std::uint8_t* out) {
  const int c = 298 * (y - 16);
  out[0] = clamp_byte((c + b) >> 8);
  out[1] = clamp_byte((c + g) >> 8);
  out[2] = clamp_byte((c + r) >> 8);
}

// Two pixels that share one chroma pair (only the first when `second` is false).
inline void yuv_pair(int y0, int y1, int u, int v, std::uint8_t* out, bool second) {
  const int d = u - 128, e = v - 128;
  const int b = 516 * d + 128, g = -100 * d - 208 * e + 128, r = 409 * e + 128;
  yuv_pixel(y0, b, g, r, out);
  if (second) yuv_pixel(y1, b, g, r, out + 3);
}

void nv12(std::span<const std::uint8_t> d, std::size_t w, std::size_t h, std::uint8_t* out) {
  const std::size_t chroma = w * h;
  const std::size_t even = w & ~std::size_t{1};
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* luma = d.data() + y * w;
    const std::uint8_t* pairs = d.data() + chroma + (y / 2) * w;
    std::uint8_t* row = out + 3 * y * w;
    for (std::size_t x = 0; x < even; x += 2) yuv_pair(luma[x], luma[x + 1], pairs[x], pairs[x + 1], row + 3 * x, true);
    if (even < w) {
      // An odd width leaves the last pair one byte short at the very end.
      const std::size_t at = chroma + (y / 2) * w + even;
      yuv_pair(luma[even], 0, d[at], d[std::min(at + 1, d.size() - 1)], row + 3 * even, false);
    }
  }
}

void yuyv(std::span<const std::uint8_t> d, std::size_t pixels, std::uint8_t* out) {
  const std::uint8_t* q = d.data();
  for (std::size_t k = 0; k < pixels / 2; ++k, q += 4, out += 6) yuv_pair(q[0], q[2], q[1], q[3], out, true);
}

// 4 bytes a pixel, with blue at byte `blue` and red at byte 2 - `blue`.
void four_bytes(std::span<const std::uint8_t> d, std::size_t pixels, std::size_t blue, std::uint8_t* out) {
  const std::size_t red = 2 - blue;
  for (std::size_t n = 0; n < pixels; ++n) {
    out[3 * n] = d[4 * n + blue];
    out[3 * n + 1] = d[4 * n + 1];
    out[3 * n + 2] = d[4 * n + red];
  }
}

void rgb_to_bgr(std::span<const std::uint8_t> d, std::size_t pixels, std::uint8_t* out) {
  for (std::size_t n = 0; n < pixels; ++n) {
    out[3 * n] = d[3 * n + 2];
    out[3 * n + 1] = d[3 * n + 1];
    out[3 * n + 2] = d[3 * n];
  }
}

}  // namespace

struct FrameConverter::Jpeg {
  tjhandle handle = nullptr;
  Jpeg() : handle(tjInitDecompress()) {}
  ~Jpeg() {
    if (handle) tjDestroy(handle);
  }
  Jpeg(const Jpeg&) = delete;
  Jpeg& operator=(const Jpeg&) = delete;
};

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;
FrameConverter::FrameConverter(FrameConverter&&) noexcept = default;
FrameConverter& FrameConverter::operator=(FrameConverter&&) noexcept = default;

tl::expected<void, std::string> FrameConverter::convert(std::uint32_t code, std::span<const std::uint8_t> data,
                                                         std::uint32_t width, std::uint32_t height, Mat& image) {
  const std::size_t w = width, h = height, pixels = w * h, bytes = 3 * pixels;
  if (image.data.size() != bytes) image.data.assign(bytes, 0);
  image.rows = static_cast<std::int32_t>(height);
  image.cols = static_cast<std::int32_t>(width);
  image.channels = 3;
  image.step = 3 * w;
  std::uint8_t* out = image.data.data();

  if (code == kNV12.code) {
    if (w >= 1 && h >= 1 && data.size() >= w * (h + (h + 1) / 2)) nv12(data, w, h, out);
  } else if (code == kYUYV.code) {
    if (data.size() >= 2 * pixels && pixels >= 2) yuyv(data, pixels, out);
  } else if (code == kBGRA.code) {
    if (data.size() >= 4 * pixels) four_bytes(data, pixels, 0, out);
  } else if (code == kRGBA.code) {
    if (data.size() >= 4 * pixels) four_bytes(data, pixels, 2, out);
  } else if (code == kRGB3.code) {
    if (data.size() >= bytes) rgb_to_bgr(data, pixels, out);
  } else if (code == kMJPG.code) {
    return decode_jpeg(data, width, height, image);
  } else if (data.size() == bytes && bytes > 0) {
    std::memcpy(out, data.data(), bytes);
  }
  return {};
}

tl::expected<void, std::string> FrameConverter::decode_jpeg(std::span<const std::uint8_t> data, std::uint32_t width,
                                                             std::uint32_t height, Mat& image) {
  const tl::unexpected<std::string> failed("Failed to decode MJPEG");
  if (!jpeg_) jpeg_ = std::make_unique<Jpeg>();
  if (!jpeg_->handle || data.empty()) return failed;
  int jw = 0, jh = 0, subsampling = 0, colorspace = 0;
  auto* source = const_cast<unsigned char*>(data.data());
  const auto size = static_cast<unsigned long>(data.size());
  if (tjDecompressHeader3(jpeg_->handle, source, size, &jw, &jh, &subsampling, &colorspace) != 0 || jw <= 0 ||
      jh <= 0) {
    return failed;
  }
  // Corrupt-data warnings still leave a complete picture.
  const auto decoded = [&](int r) { return r == 0 || tjGetErrorCode(jpeg_->handle) == TJERR_WARNING; };
  if (static_cast<std::uint32_t>(jw) == width && static_cast<std::uint32_t>(jh) == height) {
    const int r = tjDecompress2(jpeg_->handle, source, size, image.data.data(), jw, jw * 3, jh, TJPF_BGR, 0);
    return decoded(r) ? tl::expected<void, std::string>{} : failed;
  }
  // Another size than the frame states: decode aside, keep the overlap.
  if (static_cast<std::uint64_t>(jw) * static_cast<std::uint64_t>(jh) > kMaxJpegPixels) return failed;
  scratch_.resize(static_cast<std::size_t>(jw) * static_cast<std::size_t>(jh) * 3);
  if (!decoded(tjDecompress2(jpeg_->handle, source, size, scratch_.data(), jw, jw * 3, jh, TJPF_BGR, 0))) {
    return failed;
  }
  const std::size_t rows = std::min<std::size_t>(height, static_cast<std::size_t>(jh));
  const std::size_t row_bytes = 3 * std::min<std::size_t>(width, static_cast<std::size_t>(jw));
  for (std::size_t y = 0; y < rows; ++y) {
    std::memcpy(image.data.data() + y * image.step, scratch_.data() + y * static_cast<std::size_t>(jw) * 3,
                row_bytes);
  }
  return {};
}

}  // namespace kx::camera_capture
