#pragma once
// What the two forward passes share: one call per operation that picks the
// optimised or the reference kernel.

#include "hand_detection/networks.hpp"

namespace kx::hand_detection::detail {

struct Exec {
  Backend backend;

  runtime::Tensor conv(const runtime::Tensor& x, const runtime::Conv2d& c, const Param& weight, const Param& bias,
                       const runtime::Epilogue& e = {}) const {
    if (backend == Backend::Optimised) return runtime::opt::conv2d(x, c, weight.values, bias.values, e);
    return runtime::ref::apply_epilogue(runtime::ref::conv2d(x, c, weight.values, bias.values), e);
  }
  /// Depthwise convolution (ReLU6 when `dw_relu6`), then a 1 × 1 convolution with its epilogue.
  runtime::Tensor depthwise_pointwise(const runtime::Tensor& x, const runtime::Conv2d& dw, const Param& dw_weight,
                                      const Param& dw_bias, bool dw_relu6, const runtime::Conv2d& pw,
                                      const Param& pw_weight, const Param& pw_bias,
                                      const runtime::Epilogue& e = {}) const {
    if (backend == Backend::Optimised) {
      return runtime::opt::depthwise_pointwise(x, dw, dw_weight.values, dw_bias.values, dw_relu6, pw, pw_weight.values,
                                               pw_bias.values, e);
    }
    const runtime::Epilogue first{nullptr, dw_relu6 ? runtime::Activation::Relu6 : runtime::Activation::None, {}, nullptr};
    return conv(conv(x, dw, dw_weight, dw_bias, first), pw, pw_weight, pw_bias, e);
  }
  runtime::Tensor nchw(const runtime::Tensor& x) const {
    if (backend == Backend::Optimised) return runtime::opt::nchw_from_nhwc(x);
    return runtime::ref::permute(x, {0, 3, 1, 2});
  }
  runtime::Tensor max_pool(const runtime::Tensor& x) const {
    return backend == Backend::Optimised ? runtime::opt::max_pool2x2(x) : runtime::ref::max_pool2x2(x);
  }
  runtime::Tensor upsample(const runtime::Tensor& x) const {
    return backend == Backend::Optimised ? runtime::opt::upsample_bilinear2x(x) : runtime::ref::upsample_bilinear2x(x);
  }
  runtime::Tensor flatten_head(const runtime::Tensor& x, std::size_t k) const {
    if (backend == Backend::Optimised) return runtime::opt::flatten_head(x, k);
    const runtime::Tensor p = runtime::ref::permute(x, {0, 2, 3, 1});
    return runtime::ref::reshape(p, {1, p.size() / k, k});
  }
  runtime::Tensor concat_rows(const runtime::Tensor& a, const runtime::Tensor& b) const {
    return backend == Backend::Optimised ? runtime::opt::concat_rows(a, b) : runtime::ref::concat(a, b, 1);
  }
};

}  // namespace kx::hand_detection::detail
