// Naive reference kernels: direct loops over every index, kept simple so
// they can be checked by eye. The optimised kernels are tested against them.

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "hand_detection/tensor.hpp"

namespace kx::hand_detection::runtime {

double conv_flops(const Conv2d& c, std::size_t h, std::size_t w) {
  return 2.0 * static_cast<double>(c.out) * static_cast<double>(c.out_size(h) * c.out_size(w)) *
         static_cast<double>(c.in / c.groups) * static_cast<double>(c.k * c.k);
}

namespace ref {

Tensor conv2d(const Tensor& x, const Conv2d& c, std::span<const float> weight, std::span<const float> bias) {
  const std::size_t C = x.dim(1), H = x.dim(2), W = x.dim(3);
  if (C != c.in) fatal("conv2d: input channels do not match");
  const std::size_t OH = c.out_size(H), OW = c.out_size(W);
  const std::size_t in_per_group = c.in / c.groups, out_per_group = c.out / c.groups;
  Tensor y({1, c.out, OH, OW});
  for (std::size_t o = 0; o < c.out; ++o) {
    const std::size_t g = o / out_per_group;
    for (std::size_t oy = 0; oy < OH; ++oy) {
      for (std::size_t ox = 0; ox < OW; ++ox) {
        double acc = bias[o];
        for (std::size_t i = 0; i < in_per_group; ++i) {
          const std::size_t ci = g * in_per_group + i;
          for (std::size_t ky = 0; ky < c.k; ++ky) {
            for (std::size_t kx = 0; kx < c.k; ++kx) {
              const auto iy = static_cast<long>(oy * c.stride + ky) - static_cast<long>(c.pad_before);
              const auto ix = static_cast<long>(ox * c.stride + kx) - static_cast<long>(c.pad_before);
              if (iy < 0 || ix < 0 || iy >= static_cast<long>(H) || ix >= static_cast<long>(W)) continue;
              acc += static_cast<double>(weight[((o * in_per_group + i) * c.k + ky) * c.k + kx]) *
                     x.data[(ci * H + static_cast<std::size_t>(iy)) * W + static_cast<std::size_t>(ix)];
            }
          }
        }
        y.data[(o * OH + oy) * OW + ox] = static_cast<float>(acc);
      }
    }
  }
  return y;
}

Tensor prelu(const Tensor& x, std::span<const float> alpha) {
  Tensor y = x;
  const std::size_t C = x.dim(1), plane = x.dim(2) * x.dim(3);
  for (std::size_t c = 0; c < C; ++c) {
    for (std::size_t i = 0; i < plane; ++i) {
      float& v = y.data[c * plane + i];
      if (v < 0) v *= alpha[c];
    }
  }
  return y;
}

Tensor relu6(const Tensor& x) {
  Tensor y = x;
  for (auto& v : y.data) v = std::min(std::max(v, 0.0f), 6.0f);
  return y;
}

Tensor max_pool2x2(const Tensor& x) {
  const std::size_t C = x.dim(1), H = x.dim(2), W = x.dim(3), OH = H / 2, OW = W / 2;
  Tensor y({1, C, OH, OW});
  for (std::size_t c = 0; c < C; ++c)
    for (std::size_t oy = 0; oy < OH; ++oy)
      for (std::size_t ox = 0; ox < OW; ++ox) {
        float m = -INFINITY;
        for (std::size_t dy = 0; dy < 2; ++dy)
          for (std::size_t dx = 0; dx < 2; ++dx) m = std::max(m, x.data[(c * H + oy * 2 + dy) * W + ox * 2 + dx]);
        y.data[(c * OH + oy) * OW + ox] = m;
      }
  return y;
}

Tensor upsample_bilinear2x(const Tensor& x) {
  const std::size_t C = x.dim(1), H = x.dim(2), W = x.dim(3), OH = H * 2, OW = W * 2;
  Tensor y({1, C, OH, OW});
  auto source = [](std::size_t i, std::size_t n, std::size_t& i0, std::size_t& i1, double& f) {
    double s = (static_cast<double>(i) + 0.5) / 2.0 - 0.5;
    s = std::clamp(s, 0.0, static_cast<double>(n - 1));
    i0 = static_cast<std::size_t>(std::floor(s));
    i1 = std::min(i0 + 1, n - 1);
    f = s - static_cast<double>(i0);
  };
  for (std::size_t c = 0; c < C; ++c)
    for (std::size_t oy = 0; oy < OH; ++oy)
      for (std::size_t ox = 0; ox < OW; ++ox) {
        std::size_t y0, y1, x0, x1;
        double fy, fx;
        source(oy, H, y0, y1, fy);
        source(ox, W, x0, x1, fx);
        auto at = [&](std::size_t yy, std::size_t xx) { return static_cast<double>(x.data[(c * H + yy) * W + xx]); };
        const double v = (1 - fy) * ((1 - fx) * at(y0, x0) + fx * at(y0, x1)) + fy * ((1 - fx) * at(y1, x0) + fx * at(y1, x1));
        y.data[(c * OH + oy) * OW + ox] = static_cast<float>(v);
      }
  return y;
}

Tensor add(const Tensor& a, const Tensor& b) {
  if (a.shape != b.shape) fatal("add: shapes differ");
  Tensor y = a;
  for (std::size_t i = 0; i < y.size(); ++i) y.data[i] += b.data[i];
  return y;
}

Tensor pad_channels(const Tensor& x, std::size_t extra) {
  Tensor y({1, x.dim(1) + extra, x.dim(2), x.dim(3)});
  std::copy(x.data.begin(), x.data.end(), y.data.begin());
  return y;
}

Tensor permute(const Tensor& x, std::array<std::size_t, 4> order) {
  std::vector<std::size_t> shape(4);
  for (std::size_t i = 0; i < 4; ++i) shape[i] = x.shape[order[i]];
  Tensor y(shape);
  std::array<std::size_t, 4> in_stride{};
  in_stride[3] = 1;
  for (int i = 2; i >= 0; --i) in_stride[i] = in_stride[i + 1] * x.shape[i + 1];
  std::size_t n = 0;
  for (std::size_t a = 0; a < shape[0]; ++a)
    for (std::size_t b = 0; b < shape[1]; ++b)
      for (std::size_t c = 0; c < shape[2]; ++c)
        for (std::size_t d = 0; d < shape[3]; ++d) {
          const std::array<std::size_t, 4> idx{a, b, c, d};
          std::size_t off = 0;
          for (std::size_t i = 0; i < 4; ++i) off += idx[i] * in_stride[order[i]];
          y.data[n++] = x.data[off];
        }
  return y;
}

Tensor reshape(Tensor x, std::vector<std::size_t> shape) {
  if (Tensor::count(shape) != x.size()) fatal("reshape: element counts differ");
  x.shape = std::move(shape);
  return x;
}

Tensor concat(const Tensor& a, const Tensor& b, std::size_t axis) {
  if (a.shape.size() != b.shape.size()) fatal("concat: ranks differ");
  std::vector<std::size_t> shape = a.shape;
  shape[axis] += b.shape[axis];
  Tensor y(shape);
  std::size_t outer = 1;
  for (std::size_t i = 0; i < axis; ++i) outer *= a.shape[i];
  const std::size_t ia = a.size() / outer, ib = b.size() / outer;
  std::size_t n = 0;
  for (std::size_t o = 0; o < outer; ++o) {
    for (std::size_t i = 0; i < ia; ++i) y.data[n++] = a.data[o * ia + i];
    for (std::size_t i = 0; i < ib; ++i) y.data[n++] = b.data[o * ib + i];
  }
  return y;
}

Tensor global_avg_pool(const Tensor& x) {
  const std::size_t C = x.dim(1), plane = x.dim(2) * x.dim(3);
  Tensor y({1, C, 1, 1});
  for (std::size_t c = 0; c < C; ++c) {
    double s = 0;
    for (std::size_t i = 0; i < plane; ++i) s += x.data[c * plane + i];
    y.data[c] = static_cast<float>(s / static_cast<double>(plane));
  }
  return y;
}

Tensor linear(const Tensor& x, std::span<const float> w, std::span<const float> b) {
  const std::size_t K = x.size(), N = b.size();
  Tensor y({1, N});
  for (std::size_t j = 0; j < N; ++j) {
    double s = b[j];
    for (std::size_t i = 0; i < K; ++i) s += static_cast<double>(x.data[i]) * w[i * N + j];
    y.data[j] = static_cast<float>(s);
  }
  return y;
}

Tensor logistic(const Tensor& x) {
  Tensor y = x;
  for (auto& v : y.data) v = static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(v))));
  return y;
}

Tensor apply_epilogue(Tensor v, const Epilogue& e) {
  if (e.residual) {
    Tensor r = *e.residual;
    if (r.dim(1) < v.dim(1)) r = pad_channels(r, v.dim(1) - r.dim(1));
    v = add(v, r);
  }
  if (e.activation == Activation::Relu6) v = relu6(v);
  if (e.activation == Activation::Prelu) v = prelu(v, e.alpha);
  if (e.after) v = add(v, *e.after);
  return v;
}

}  // namespace ref
}  // namespace kx::hand_detection::runtime
