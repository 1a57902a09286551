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
#include <memory>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace kx::hand_detection::runtime {

namespace detail {
/// Blocks of tensor memory, kept per thread for reuse: a network pass asks
/// for the same sizes every time, and fresh pages from the system would be
/// faulted in again on every pass. At most 256 MiB stay cached per thread.
void* acquire_block(std::size_t bytes);
void release_block(void* p, std::size_t bytes) noexcept;
}  // namespace detail

/// An allocator that reuses tensor blocks and leaves new elements
/// uninitialised: kernel outputs are written in full, so zero-filling them
/// first would be wasted work.
template <class T>
struct UninitAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(detail::acquire_block(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { detail::release_block(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const UninitAllocator<U>&) const {
    return true;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }
};
using FloatBuffer = std::vector<float, UninitAllocator<float>>;

/// A dense f32 tensor, row-major (the last dimension varies fastest).
struct Tensor {
  std::vector<std::size_t> shape;
  FloatBuffer data;

  Tensor() = default;
  /// Zero-filled.
  explicit Tensor(std::vector<std::size_t> s) : shape(std::move(s)), data(count(shape), 0.0f) {}
  Tensor(std::vector<std::size_t> s, std::span<const float> d) : shape(std::move(s)), data(d.begin(), d.end()) {}
  Tensor(std::vector<std::size_t> s, std::initializer_list<float> d) : shape(std::move(s)), data(d) {}
  /// Values left unset: for outputs that a kernel writes in full.
  static Tensor uninitialized(std::vector<std::size_t> s) {
    Tensor t;
    t.data.resize(count(s));
    t.shape = std::move(s);
    return t;
  }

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
/// A depthwise convolution (with ReLU6 when `dw_relu6`) followed by a 1 × 1
/// convolution and its epilogue, computed strip by strip of output rows so
/// the depthwise result stays in cache for the matrix product.
Tensor depthwise_pointwise(const Tensor& x, const Conv2d& dw, std::span<const float> dw_weight,
                           std::span<const float> dw_bias, bool dw_relu6, const Conv2d& pw,
                           std::span<const float> pw_weight, std::span<const float> pw_bias, const Epilogue& e = {});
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
