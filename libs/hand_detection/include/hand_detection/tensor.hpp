#pragma once
// The CPU tensor runtime the two hand networks run on: f32 tensors in
// row-major order, the operations the networks use (each with a naive
// reference kernel in `ref` and an optimised one in `opt`), and the
// process-wide configuration with its worker pool.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace kx::hand_detection::runtime {

/// A dense f32 tensor, row-major (the last dimension varies fastest).
struct Tensor {
  std::vector<std::size_t> shape;
  std::vector<float> data;

  Tensor() = default;
  explicit Tensor(std::vector<std::size_t> s) : shape(std::move(s)), data(count(shape), 0.0f) {}
  Tensor(std::vector<std::size_t> s, std::vector<float> d) : shape(std::move(s)), data(std::move(d)) {}

  static std::size_t count(std::span<const std::size_t> s) {
    std::size_t n = 1;
    for (auto d : s) n *= d;
    return n;
  }
  std::size_t size() const { return data.size(); }
  /// Dimension i of a 4-D NCHW tensor: n(0), c(1), h(2), w(3).
  std::size_t dim(std::size_t i) const { return shape[i]; }
};

/// A square 2-D convolution over NCHW input; weight [out, in/groups, k, k],
/// bias [out]. Padding is zero padding, `pad_before` rows/columns at the top
/// and left, `pad_after` at the bottom and right.
struct Conv2d {
  std::size_t in = 0;
  std::size_t out = 0;
  std::size_t k = 1;
  std::size_t stride = 1;
  std::size_t groups = 1;
  std::size_t pad_before = 0;
  std::size_t pad_after = 0;

  std::size_t out_size(std::size_t input) const { return (input + pad_before + pad_after - k) / stride + 1; }
  std::size_t weight_count() const { return out * (in / groups) * k * k; }
  bool pointwise() const { return k == 1 && stride == 1 && groups == 1 && pad_before == 0 && pad_after == 0; }
  bool depthwise() const { return groups == in && groups == out && groups > 1; }
};

enum class Activation { None, Relu6, Prelu };

/// What follows a convolution, in this order: add `residual` (its channels
/// fill the first channels of the output; further output channels get
/// nothing, as if the residual were widened with zero channels), apply the
/// activation (PReLU with `alpha`, one slope per channel), add `after`.
struct Epilogue {
  const Tensor* residual = nullptr;
  Activation activation = Activation::None;
  std::span<const float> alpha;
  const Tensor* after = nullptr;
};

/// The runtime's process-wide configuration.
struct RuntimeConfig {
  unsigned threads = 4;  // worker threads for the large layers, caller included
};

/// Sets the configuration once per process, before the first network runs.
/// Errors: a second call (the configuration is fixed once set or used).
tl::expected<void, std::string> set_runtime_config(RuntimeConfig config);
RuntimeConfig runtime_config();

/// Runs fn(begin, end) over [0, n) split into at most `threads` contiguous
/// parts on the runtime's pool; returns when all parts are done.
/// Thread: the caller takes part; only one caller at a time uses the pool
/// (further callers wait).
void parallel_for(std::size_t n, const std::function<void(std::size_t, std::size_t)>& fn, std::size_t min_chunk = 1);

namespace ref {
Tensor conv2d(const Tensor& x, const Conv2d& c, std::span<const float> weight, std::span<const float> bias);
Tensor prelu(const Tensor& x, std::span<const float> alpha);
Tensor relu6(const Tensor& x);
Tensor max_pool2x2(const Tensor& x);
Tensor upsample_bilinear2x(const Tensor& x);
Tensor add(const Tensor& a, const Tensor& b);
Tensor pad_channels(const Tensor& x, std::size_t extra);
Tensor permute(const Tensor& x, std::array<std::size_t, 4> order);
Tensor reshape(Tensor x, std::vector<std::size_t> shape);
Tensor concat(const Tensor& a, const Tensor& b, std::size_t axis);
Tensor global_avg_pool(const Tensor& x);
/// x [1, K] · w [K, N] + b [N].
Tensor linear(const Tensor& x, std::span<const float> w, std::span<const float> b);
Tensor logistic(const Tensor& x);
/// The reference form of an epilogue, built from the kernels above.
Tensor apply_epilogue(Tensor v, const Epilogue& e);
}  // namespace ref

namespace opt {
/// Convolution with its epilogue fused: 1 × 1 convolutions as matrix
/// products (BLAS), depthwise ones as vectorised loops, others through
/// im2col; large layers are spread over the pool.
Tensor conv2d(const Tensor& x, const Conv2d& c, std::span<const float> weight, std::span<const float> bias,
              const Epilogue& epilogue = {});
Tensor max_pool2x2(const Tensor& x);
Tensor upsample_bilinear2x(const Tensor& x);
Tensor nchw_from_nhwc(const Tensor& x);
/// [1, C, H, W] → [1, H·W·(C/K), K]: the head flattening (permute 0,2,3,1 and reshape).
Tensor flatten_head(const Tensor& x, std::size_t k);
Tensor concat_rows(const Tensor& a, const Tensor& b);
Tensor global_avg_pool(const Tensor& x);
Tensor linear(const Tensor& x, std::span<const float> w, std::span<const float> b);
void logistic_inplace(Tensor& x);
}  // namespace opt

/// Floating-point operations of one convolution on an input of h × w.
double conv_flops(const Conv2d& c, std::size_t h, std::size_t w);

}  // namespace kx::hand_detection::runtime
