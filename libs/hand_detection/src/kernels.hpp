#pragma once
// The innermost loops of the optimised kernels, compiled for the baseline and
// for AVX2 + FMA; `Kernels` picks one set at run time.

#include <cstddef>

namespace kx::hand_detection::runtime {

#define KX_KERNEL_DECLARE(ns)                                                                                      \
  namespace ns {                                                                                                   \
  std::size_t depthwise_scratch_floats(std::size_t h, std::size_t w, std::size_t pad_before, std::size_t pad_after); \
  void depthwise_rows(const float* in, std::size_t h, std::size_t w, const float* weight, float bias, std::size_t k,  \
                      std::size_t stride, std::size_t pad_before, std::size_t pad_after, float* out, std::size_t oy0, \
                      std::size_t oy1, std::size_t ow, bool relu6, float* scratch);                                \
  void fill_rows(float* y, std::size_t plane, std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1,       \
                 const float* values);                                                                             \
  void epilogue_rows(float* y, std::size_t plane, std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1,   \
                     const float* bias, const float* residual, std::size_t residual_rows, int activation,          \
                     const float* alpha, const float* after);                                                      \
  }
KX_KERNEL_DECLARE(generic)
KX_KERNEL_DECLARE(avx2)
#undef KX_KERNEL_DECLARE

struct Kernels {
  decltype(&generic::depthwise_scratch_floats) depthwise_scratch_floats;
  decltype(&generic::depthwise_rows) depthwise_rows;
  decltype(&generic::fill_rows) fill_rows;
  decltype(&generic::epilogue_rows) epilogue_rows;
};

/// The AVX2 set where the processor has AVX2 and FMA, the baseline otherwise.
const Kernels& kernels();

}  // namespace kx::hand_detection::runtime
