#include "hand_detection/preprocess.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "hand_detection/tensor.hpp"

namespace kx::hand_detection {

namespace {

std::uint8_t to_byte(float v) {
  const float r = std::round(v);
  return r >= 255.0f ? 255 : r >= 0.0f ? static_cast<std::uint8_t>(r) : 0;
}

/// Truncates toward zero and saturates to 32 bits; not a number gives 0.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

/// The image holds its rows: 3 channels, a step of at least cols × 3 and
/// rows × step bytes (the last row may end at cols × 3).
bool holds_its_rows(const Mat& m) {
  if (m.channels != 3 || m.rows <= 0 || m.cols <= 0) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(m.cols) * 3;
  if (m.step < row_bytes) return false;
  return m.data.size() >= (static_cast<std::size_t>(m.rows) - 1) * m.step + row_bytes;
}

}  // namespace

void ImageResizer::build(Taps& t, std::int32_t in, std::int32_t out) {
  if (t.in == in && t.out == out) return;
  t.in = in;
  t.out = out;
  const double scale = static_cast<double>(in) / out;
  const double filterscale = std::max(scale, 1.0);
  const double support = filterscale;  // the triangle filter reaches 1 input pixel, widened when shrinking
  t.max_taps = static_cast<std::int32_t>(std::ceil(support)) * 2 + 1;
  t.first.assign(static_cast<std::size_t>(out), 0);
  t.count.assign(static_cast<std::size_t>(out), 0);
  t.weights.assign(static_cast<std::size_t>(out) * static_cast<std::size_t>(t.max_taps), 0.0f);
  for (std::int32_t i = 0; i < out; ++i) {
    const double center = (i + 0.5) * scale;
    const auto lo = std::max(static_cast<std::int32_t>(center - support + 0.5), 0);
    const auto hi = std::min(static_cast<std::int32_t>(center + support + 0.5), in);
    const std::int32_t n = std::min(hi - lo, t.max_taps);
    double total = 0;
    std::vector<double> w(static_cast<std::size_t>(std::max(n, 0)));
    for (std::int32_t j = 0; j < n; ++j) {
      const double x = (j + lo - center + 0.5) / filterscale;
      w[static_cast<std::size_t>(j)] = std::max(0.0, 1.0 - std::fabs(x));
      total += w[static_cast<std::size_t>(j)];
    }
    t.first[static_cast<std::size_t>(i)] = lo;
    t.count[static_cast<std::size_t>(i)] = n;
    for (std::int32_t j = 0; j < n; ++j) {
      t.weights[static_cast<std::size_t>(i) * static_cast<std::size_t>(t.max_taps) + static_cast<std::size_t>(j)] =
          static_cast<float>(total > 0 ? w[static_cast<std::size_t>(j)] / total : 0.0);
    }
  }
}

tl::expected<void, std::string> ImageResizer::resize(std::span<const std::uint8_t> src, std::int32_t src_w,
                                                     std::int32_t src_h, std::span<std::uint8_t> dst,
                                                     std::int32_t dst_w, std::int32_t dst_h) {
  if (src_w <= 0 || src_h <= 0 || dst_w <= 0 || dst_h <= 0) return tl::unexpected(std::string("zero size"));
  const auto sw = static_cast<std::size_t>(src_w), sh = static_cast<std::size_t>(src_h);
  const auto dw = static_cast<std::size_t>(dst_w), dh = static_cast<std::size_t>(dst_h);
  if (src.size() != sw * sh * 3 || dst.size() != dw * dh * 3) {
    return tl::unexpected(std::string("buffer size does not match the image size"));
  }
  build(horizontal_, src_w, dst_w);
  build(vertical_, src_h, dst_h);
  rows_.resize(sh * dw * 3);
  const auto ht = static_cast<std::size_t>(horizontal_.max_taps), vt = static_cast<std::size_t>(vertical_.max_taps);
  for (std::size_t y = 0; y < sh; ++y) {
    const std::uint8_t* in = src.data() + y * sw * 3;
    float* out = rows_.data() + y * dw * 3;
    for (std::size_t x = 0; x < dw; ++x) {
      const float* w = horizontal_.weights.data() + x * ht;
      const std::uint8_t* p = in + static_cast<std::size_t>(horizontal_.first[x]) * 3;
      float a = 0, b = 0, c = 0;
      for (std::int32_t j = 0; j < horizontal_.count[x]; ++j, p += 3) {
        a += w[j] * p[0];
        b += w[j] * p[1];
        c += w[j] * p[2];
      }
      out[3 * x] = a;
      out[3 * x + 1] = b;
      out[3 * x + 2] = c;
    }
  }
  std::vector<float> acc(dw * 3);
  for (std::size_t y = 0; y < dh; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = vertical_.weights.data() + y * vt;
    for (std::int32_t j = 0; j < vertical_.count[y]; ++j) {
      const float* row = rows_.data() + (static_cast<std::size_t>(vertical_.first[y]) + static_cast<std::size_t>(j)) * dw * 3;
      const float wj = w[j];
      for (std::size_t i = 0; i < dw * 3; ++i) acc[i] += wj * row[i];
    }
    std::uint8_t* out = dst.data() + y * dw * 3;
    for (std::size_t i = 0; i < dw * 3; ++i) out[i] = to_byte(acc[i]);
  }
  return {};
}

tl::expected<Preprocessor::Letterbox, HandDetectionError> Preprocessor::letterbox_resize(const Mat& image,
                                                                                         std::int32_t target_width,
                                                                                         std::int32_t target_height) {
  const std::int32_t C = image.cols, R = image.rows;
  double s = std::min(static_cast<double>(target_height) / R, static_cast<double>(target_width) / C);
  if (std::isnan(s)) s = static_cast<double>(target_width) / C;
  const std::int32_t nw = saturate_i32(C * s), nh = saturate_i32(R * s);
  if (image.empty() || nw < 1 || nh < 1 || C <= 0 || R <= 0 || target_width < 1 || target_height < 1 ||
      !holds_its_rows(image)) {
    return tl::unexpected(HandDetectionError::message("resize: invalid dimensions"));
  }
  const std::size_t row_bytes = static_cast<std::size_t>(C) * 3;
  if (image.step == row_bytes) {
    source_.assign(image.data.begin(), image.data.begin() + static_cast<std::ptrdiff_t>(row_bytes * static_cast<std::size_t>(R)));
  } else {
    source_.resize(row_bytes * static_cast<std::size_t>(R));
    for (std::int32_t y = 0; y < R; ++y) {
      std::memcpy(source_.data() + static_cast<std::size_t>(y) * row_bytes, image.data.data() + static_cast<std::size_t>(y) * image.step, row_bytes);
    }
  }
  destination_.resize(static_cast<std::size_t>(nw) * static_cast<std::size_t>(nh) * 3);
  if (auto r = resizer_.resize(source_, C, R, destination_, nw, nh); !r) {
    return tl::unexpected(HandDetectionError::message("resize: " + r.error()));
  }
  resized_.rows = nh;
  resized_.cols = nw;
  resized_.channels = 3;
  resized_.step = static_cast<std::size_t>(nw) * 3;
  resized_.data.assign(destination_.begin(), destination_.end());

  canvas_.rows = target_height;
  canvas_.cols = target_width;
  canvas_.channels = 3;
  canvas_.step = static_cast<std::size_t>(target_width) * 3;
  canvas_.data.assign(canvas_.step * static_cast<std::size_t>(target_height), 0);
  const std::int32_t pad_left = (target_width - nw) / 2, pad_top = (target_height - nh) / 2;
  const std::int32_t copy_cols = std::min(nw, target_width - std::max(pad_left, 0));
  for (std::int32_t y = 0; y < target_height; ++y) {
    const std::int32_t sy = y - pad_top;
    if (sy < 0 || sy >= nh || copy_cols <= 0) continue;
    std::memcpy(canvas_.data.data() + static_cast<std::size_t>(y) * canvas_.step + static_cast<std::size_t>(std::max(pad_left, 0)) * 3,
                resized_.data.data() + static_cast<std::size_t>(sy) * resized_.step, static_cast<std::size_t>(copy_cols) * 3);
  }
  return Letterbox{canvas_, resized_};
}

const Mat& Preprocessor::warp_roi(const Mat& frame, std::int32_t out_width, std::int32_t out_height, float c, float s,
                                  float tx, float ty) {
  crop_.rows = std::max(out_height, 0);
  crop_.cols = std::max(out_width, 0);
  crop_.channels = 3;
  crop_.step = static_cast<std::size_t>(crop_.cols) * 3;
  crop_.data.assign(crop_.step * static_cast<std::size_t>(crop_.rows), 0);
  if (crop_.data.empty() || !holds_its_rows(frame)) return crop_;

  const float m = 1.0f / (c * c + s * s);
  const float a = c * m, b = -s * m;
  const float e = -(a * tx + b * ty);
  const float f = -(a * ty - b * tx);
  const float max_x = static_cast<float>(frame.cols - 2), max_y = static_cast<float>(frame.rows - 2);
  const std::uint8_t* src = frame.data.data();
  const std::size_t step = frame.step;
  runtime::parallel_for(static_cast<std::size_t>(crop_.rows), [&](std::size_t v0, std::size_t v1) {
    for (std::size_t v = v0; v < v1; ++v) {
      std::uint8_t* out = crop_.data.data() + v * crop_.step;
      for (std::int32_t u = 0; u < crop_.cols; ++u) {
        const float fu = static_cast<float>(u), fv = static_cast<float>(v);
        const float x = a * fu + b * fv + e;
        const float y = -b * fu + a * fv + f;
        if (!(x >= 0.0f) || !(y >= 0.0f) || x > max_x || y > max_y) continue;  // also not-a-number
        const float x0f = std::floor(x), y0f = std::floor(y);
        const float fx = x - x0f, fy = y - y0f;
        const auto x0 = static_cast<std::size_t>(x0f), y0 = static_cast<std::size_t>(y0f);
        const std::uint8_t* p00 = src + y0 * step + x0 * 3;
        const std::uint8_t* p01 = p00 + 3;
        const std::uint8_t* p10 = p00 + step;
        const std::uint8_t* p11 = p10 + 3;
        for (int ch = 0; ch < 3; ++ch) {
          const float value = (1 - fy) * ((1 - fx) * p00[ch] + fx * p01[ch]) + fy * ((1 - fx) * p10[ch] + fx * p11[ch]);
          out[static_cast<std::size_t>(u) * 3 + static_cast<std::size_t>(ch)] = to_byte(value);
        }
      }
    }
  }, 8);
  return crop_;
}

tl::expected<void, HandDetectionError> fill_input_tensor(const Mat& image, std::span<float> out) {
  const std::size_t rows = static_cast<std::size_t>(std::max(image.rows, 0));
  const std::size_t cols = static_cast<std::size_t>(std::max(image.cols, 0));
  if (out.size() != rows * cols * 3 || (rows > 0 && !holds_its_rows(image))) {
    return tl::unexpected(HandDetectionError::message("tensor buffer length mismatch"));
  }
  constexpr float k = 1.0f / 255.0f;
  std::size_t n = 0;
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* p = image.data.data() + y * image.step;
    for (std::size_t x = 0; x < cols; ++x, p += 3) {
      out[n++] = p[2] * k;
      out[n++] = p[1] * k;
      out[n++] = p[0] * k;
    }
  }
  return {};
}

}  // namespace kx::hand_detection
