// Optimised kernels. Convolutions carry their epilogue so each output value
// is written once; large layers are split over the runtime's pool.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fatal.hpp"
#include "blas.hpp"
#include "kernels.hpp"
#include "hand_detection/tensor.hpp"

namespace kx::hand_detection::runtime::opt {

namespace {

/// Bias and epilogue over rows [r0, r1) and columns [c0, c1) of a
/// [channels, plane] output.
void finish(float* y, std::size_t plane, std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1,
            std::span<const float> bias, const Epilogue& e, bool add_bias) {
  if (!add_bias && !e.residual && !e.after && e.activation == Activation::None) return;
  const int activation = e.activation == Activation::Relu6 ? 1 : e.activation == Activation::Prelu ? 2 : 0;
  kernels().epilogue_rows(y, plane, r0, r1, c0, c1, add_bias ? bias.data() : nullptr,
                          e.residual ? e.residual->data.data() : nullptr, e.residual ? e.residual->dim(1) : 0,
                          activation, e.alpha.data(), e.after ? e.after->data.data() : nullptr);
}

/// Columns per matrix-product block: the block's output and its epilogue
/// stay in cache between the two.
constexpr std::size_t kColumnBlock = 1024;

/// y[m, plane] = w[m, k] · x[k, plane], then the epilogue, block by block of
/// columns; the blocks are spread over the pool when the plane is large, the
/// rows when it is small.
void gemm_with_epilogue(const float* w, const float* x, float* y, std::size_t m, std::size_t k, std::size_t plane,
                        std::span<const float> bias, const Epilogue& e) {
  auto columns = [&](std::size_t c0, std::size_t c1, std::size_t r0, std::size_t r1) {
    for (std::size_t b = c0; b < c1; b += kColumnBlock) {
      const std::size_t e1 = std::min(c1, b + kColumnBlock);
      // The block starts as the bias and the product is added to it.
      kernels().fill_rows(y, plane, r0, r1, b, e1, bias.data());
      blas::sgemm(static_cast<int>(r1 - r0), static_cast<int>(e1 - b), static_cast<int>(k), w + r0 * k,
                  static_cast<int>(k), x + b, static_cast<int>(plane), y + r0 * plane + b, static_cast<int>(plane),
                  true);
      finish(y, plane, r0, r1, b, e1, bias, e, false);
    }
  };
  const unsigned threads = runtime_config().threads;
  const double work = 2.0 * static_cast<double>(m) * static_cast<double>(k) * static_cast<double>(plane);
  if (work < 2e6 || threads <= 1) {
    columns(0, plane, 0, m);
  } else if (plane >= 64 * static_cast<std::size_t>(threads)) {
    const std::size_t blocks = (plane + 15) / 16;
    parallel_for(blocks, [&](std::size_t b0, std::size_t b1) { columns(b0 * 16, std::min(plane, b1 * 16), 0, m); });
  } else {
    parallel_for(m, [&](std::size_t r0, std::size_t r1) { columns(0, plane, r0, r1); }, 8);
  }
}

Tensor depthwise(const Tensor& x, const Conv2d& c, std::span<const float> weight, std::span<const float> bias,
                 const Epilogue& e) {
  const std::size_t C = x.dim(1), H = x.dim(2), W = x.dim(3);
  const std::size_t OH = c.out_size(H), OW = c.out_size(W);
  Tensor y = Tensor::uninitialized({1, C, OH, OW});
  const Kernels& kern = kernels();
  // A lone ReLU6 is applied as the outputs are stored.
  const bool relu6_only = e.activation == Activation::Relu6 && !e.residual && !e.after;
  const std::size_t scratch_floats = kern.depthwise_scratch_floats(H, W, c.pad_before, c.pad_after);
  const std::size_t plane = OH * OW;
  const std::size_t min_chunk = std::max<std::size_t>(1, 4096 / std::max<std::size_t>(plane, 1));
  parallel_for(C, [&](std::size_t c0, std::size_t c1) {
    thread_local std::vector<float> scratch;
    if (scratch.size() < scratch_floats) scratch.resize(scratch_floats);
    for (std::size_t ch = c0; ch < c1; ++ch) {
      const float* in = x.data.data() + ch * H * W;
      float* out = y.data.data() + ch * plane;
      const float* wk = weight.data() + ch * c.k * c.k;
      kern.depthwise_rows(in, H, W, wk, bias[ch], c.k, c.stride, c.pad_before, c.pad_after, out, 0, OH, OW,
                          relu6_only, scratch.data());
    }
    if (!relu6_only) finish(y.data.data(), plane, c0, c1, 0, plane, bias, e, false);
  }, min_chunk);
  return y;
}

/// Full convolution (groups 1) through im2col and one matrix product.
Tensor im2col_conv(const Tensor& x, const Conv2d& c, std::span<const float> weight, std::span<const float> bias,
                   const Epilogue& e) {
  const std::size_t C = x.dim(1), H = x.dim(2), W = x.dim(3);
  const std::size_t OH = c.out_size(H), OW = c.out_size(W), plane = OH * OW;
  const std::size_t rows = C * c.k * c.k;
  FloatBuffer cols(rows * plane);
  parallel_for(rows, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      const std::size_t ci = r / (c.k * c.k), ky = (r / c.k) % c.k, kx = r % c.k;
      float* dst = cols.data() + r * plane;
      for (std::size_t oy = 0; oy < OH; ++oy) {
        const auto iy = static_cast<long>(oy * c.stride + ky) - static_cast<long>(c.pad_before);
        for (std::size_t ox = 0; ox < OW; ++ox) {
          const auto ix = static_cast<long>(ox * c.stride + kx) - static_cast<long>(c.pad_before);
          const bool inside = iy >= 0 && ix >= 0 && iy < static_cast<long>(H) && ix < static_cast<long>(W);
          dst[oy * OW + ox] =
              inside ? x.data[(ci * H + static_cast<std::size_t>(iy)) * W + static_cast<std::size_t>(ix)] : 0.0f;
        }
      }
    }
  });
  Tensor y = Tensor::uninitialized({1, c.out, OH, OW});
  gemm_with_epilogue(weight.data(), cols.data(), y.data.data(), c.out, rows, plane, bias, e);
  return y;
}

}  // namespace

}  // namespace kx::hand_detection::runtime::opt

namespace kx::hand_detection::runtime {
const Kernels& kernels() {
  static const Kernels k = [] {
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
      return Kernels{avx2::depthwise_scratch_floats, avx2::depthwise_rows, avx2::fill_rows, avx2::epilogue_rows};
    }
    return Kernels{generic::depthwise_scratch_floats, generic::depthwise_rows, generic::fill_rows,
                   generic::epilogue_rows};
  }();
  return k;
}
}  // namespace kx::hand_detection::runtime

namespace kx::hand_detection::runtime::opt {

Tensor conv2d(const Tensor& x, const Conv2d& c, std::span<const float> weight, std::span<const float> bias,
              const Epilogue& e) {
  if (x.shape.size() != 4 || x.dim(1) != c.in) fatal("conv2d: input shape does not match the layer");
  if (c.pointwise()) {
    const std::size_t plane = x.dim(2) * x.dim(3);
    Tensor y = Tensor::uninitialized({1, c.out, x.dim(2), x.dim(3)});
    gemm_with_epilogue(weight.data(), x.data.data(), y.data.data(), c.out, c.in, plane, bias, e);
    return y;
  }
  if (c.depthwise()) return depthwise(x, c, weight, bias, e);
  if (c.groups == 1) return im2col_conv(x, c, weight, bias, e);
  return ref::apply_epilogue(ref::conv2d(x, c, weight, bias), e);
}

Tensor depthwise_pointwise(const Tensor& x, const Conv2d& dw, std::span<const float> dw_weight,
                           std::span<const float> dw_bias, bool dw_relu6, const Conv2d& pw,
                           std::span<const float> pw_weight, std::span<const float> pw_bias, const Epilogue& e) {
  if (x.shape.size() != 4 || x.dim(1) != dw.in || !dw.depthwise() || !pw.pointwise() || pw.in != dw.out) {
    fatal("depthwise_pointwise: layers do not fit the input");
  }
  const std::size_t C = x.dim(1), H = x.dim(2), W = x.dim(3);
  const std::size_t OH = dw.out_size(H), OW = dw.out_size(W), plane = OH * OW;
  if (plane < 1024) {
    // Small maps: strips would be too narrow for the matrix product, which
    // would repack the weights for each; two passes are faster.
    const Epilogue first{nullptr, dw_relu6 ? Activation::Relu6 : Activation::None, {}, nullptr};
    return conv2d(conv2d(x, dw, dw_weight, dw_bias, first), pw, pw_weight, pw_bias, e);
  }
  Tensor y = Tensor::uninitialized({1, pw.out, OH, OW});
  const Kernels& kern = kernels();
  const std::size_t threads = runtime_config().threads;
  // Strips of output rows whose depthwise result (C × rows × OW) stays in
  // cache for the matrix product, at least 256 columns wide, and at least
  // one strip per thread.
  std::size_t rows = std::max({std::size_t{1}, 16384 / (C * OW), (256 + OW - 1) / OW});
  rows = std::min(rows, std::max<std::size_t>(1, (OH + threads - 1) / threads));
  const std::size_t strips = (OH + rows - 1) / rows;
  const std::size_t scratch_floats = kern.depthwise_scratch_floats(H, W, dw.pad_before, dw.pad_after);
  parallel_for(strips, [&](std::size_t s0, std::size_t s1) {
    thread_local FloatBuffer d;
    thread_local std::vector<float> scratch;
    if (scratch.size() < scratch_floats) scratch.resize(scratch_floats);
    for (std::size_t s = s0; s < s1; ++s) {
      const std::size_t oy0 = s * rows, oy1 = std::min(OH, oy0 + rows), n = (oy1 - oy0) * OW, col0 = oy0 * OW;
      if (d.size() < C * n) d.resize(C * n);
      for (std::size_t ch = 0; ch < C; ++ch) {
        kern.depthwise_rows(x.data.data() + ch * H * W, H, W, dw_weight.data() + ch * dw.k * dw.k, dw_bias[ch], dw.k,
                            dw.stride, dw.pad_before, dw.pad_after, d.data() + ch * n, oy0, oy1, OW, dw_relu6,
                            scratch.data());
      }
      kern.fill_rows(y.data.data(), plane, 0, pw.out, col0, col0 + n, pw_bias.data());
      blas::sgemm(static_cast<int>(pw.out), static_cast<int>(n), static_cast<int>(C), pw_weight.data(),
                  static_cast<int>(C), d.data(), static_cast<int>(n), y.data.data() + col0, static_cast<int>(plane),
                  true);
      finish(y.data.data(), plane, 0, pw.out, col0, col0 + n, pw_bias, e, false);
    }
  });
  return y;
}

Tensor max_pool2x2(const Tensor& x) {
  const std::size_t C = x.dim(1), H = x.dim(2), W = x.dim(3), OH = H / 2, OW = W / 2;
  Tensor y = Tensor::uninitialized({1, C, OH, OW});
  parallel_for(C, [&](std::size_t c0, std::size_t c1) {
    for (std::size_t c = c0; c < c1; ++c) {
      for (std::size_t oy = 0; oy < OH; ++oy) {
        const float* r0 = x.data.data() + (c * H + 2 * oy) * W;
        const float* r1 = r0 + W;
        float* o = y.data.data() + (c * OH + oy) * OW;
        for (std::size_t ox = 0; ox < OW; ++ox) {
          o[ox] = std::max(std::max(r0[2 * ox], r0[2 * ox + 1]), std::max(r1[2 * ox], r1[2 * ox + 1]));
        }
      }
    }
  }, 16);
  return y;
}

Tensor upsample_bilinear2x(const Tensor& x) {
  // With a factor of 2 and half-pixel centres every output sample sits a
  // quarter of the way between two inputs: weights 0.75 and 0.25, clamped at
  // the edges.
  const std::size_t C = x.dim(1), H = x.dim(2), W = x.dim(3), OH = 2 * H, OW = 2 * W;
  Tensor y = Tensor::uninitialized({1, C, OH, OW});
  parallel_for(C, [&](std::size_t ch0, std::size_t ch1) {
    std::vector<float> wide(OW);
    for (std::size_t c = ch0; c < ch1; ++c) {
      const float* in = x.data.data() + c * H * W;
      float* out = y.data.data() + c * OH * OW;
      for (std::size_t oy = 0; oy < OH; ++oy) {
        const std::size_t near = oy / 2;
        const std::size_t far = (oy % 2 == 0) ? (near == 0 ? 0 : near - 1) : std::min(near + 1, H - 1);
        const float* rn = in + near * W;
        const float* rf = in + far * W;
        for (std::size_t ix = 0; ix < W; ++ix) {
          const std::size_t left = ix == 0 ? 0 : ix - 1, right = std::min(ix + 1, W - 1);
          const float vn = rn[ix], vf = rf[ix];
          const float col = 0.75f * vn + 0.25f * vf;
          const float col_l = 0.75f * rn[left] + 0.25f * rf[left];
          const float col_r = 0.75f * rn[right] + 0.25f * rf[right];
          wide[2 * ix] = 0.75f * col + 0.25f * col_l;
          wide[2 * ix + 1] = 0.75f * col + 0.25f * col_r;
        }
        std::memcpy(out + oy * OW, wide.data(), OW * sizeof(float));
      }
    }
  }, 16);
  return y;
}

Tensor nchw_from_nhwc(const Tensor& x) {
  const std::size_t H = x.dim(1), W = x.dim(2), C = x.dim(3), plane = H * W;
  Tensor y = Tensor::uninitialized({1, C, H, W});
  parallel_for(plane, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p)
      for (std::size_t c = 0; c < C; ++c) y.data[c * plane + p] = x.data[p * C + c];
  }, 4096);
  return y;
}

Tensor flatten_head(const Tensor& x, std::size_t k) {
  const std::size_t C = x.dim(1), plane = x.dim(2) * x.dim(3);
  Tensor y = Tensor::uninitialized({1, plane * (C / k), k});
  for (std::size_t c = 0; c < C; ++c)
    for (std::size_t p = 0; p < plane; ++p) y.data[p * C + c] = x.data[c * plane + p];
  return y;
}

Tensor concat_rows(const Tensor& a, const Tensor& b) {
  Tensor y = Tensor::uninitialized({1, a.dim(1) + b.dim(1), a.dim(2)});
  std::copy(a.data.begin(), a.data.end(), y.data.begin());
  std::copy(b.data.begin(), b.data.end(), y.data.begin() + static_cast<std::ptrdiff_t>(a.size()));
  return y;
}

Tensor global_avg_pool(const Tensor& x) {
  const std::size_t C = x.dim(1), plane = x.dim(2) * x.dim(3);
  Tensor y = Tensor::uninitialized({1, C, 1, 1});
  for (std::size_t c = 0; c < C; ++c) {
    float s = 0.0f;
    const float* p = x.data.data() + c * plane;
    for (std::size_t i = 0; i < plane; ++i) s += p[i];
    y.data[c] = s / static_cast<float>(plane);
  }
  return y;
}

Tensor linear(const Tensor& x, std::span<const float> w, std::span<const float> b) {
  const std::size_t K = x.size(), N = b.size();
  Tensor y({1, N}, b);
  for (std::size_t i = 0; i < K; ++i) {
    const float xi = x.data[i];
    const float* __restrict row = w.data() + i * N;
    float* __restrict out = y.data.data();
    for (std::size_t j = 0; j < N; ++j) out[j] += xi * row[j];
  }
  return y;
}

void logistic_inplace(Tensor& x) {
  for (auto& v : x.data) v = 1.0f / (1.0f + std::exp(-v));
}

}  // namespace kx::hand_detection::runtime::opt
