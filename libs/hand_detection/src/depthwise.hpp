#pragma once
// The depthwise plane kernel, compiled for the baseline and for AVX2 + FMA.

#include <cstddef>

namespace kx::hand_detection::runtime {

#define KX_DW_DECLARE(ns)                                                                                          \
  namespace ns {                                                                                                   \
  std::size_t depthwise_scratch_floats(std::size_t h, std::size_t w, std::size_t pad_before, std::size_t pad_after); \
  void depthwise_plane(const float* in, std::size_t h, std::size_t w, const float* weight, float bias, std::size_t k, \
                       std::size_t stride, std::size_t pad_before, std::size_t pad_after, float* out, std::size_t oh, \
                       std::size_t ow, float* scratch);                                                            \
  }
KX_DW_DECLARE(generic)
KX_DW_DECLARE(avx2)
#undef KX_DW_DECLARE

}  // namespace kx::hand_detection::runtime
