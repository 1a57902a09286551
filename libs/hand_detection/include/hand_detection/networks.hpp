#pragma once
// The two hand networks: their parameters (in the order of the parameter
// walk, which is also the order of the weight packs' data sections), their
// fixed layer settings and their forward passes.

#include <cstddef>
#include <utility>
#include <vector>

#include "hand_detection/tensor.hpp"
#include "hand_detection/weight_pack.hpp"

namespace kx::hand_detection {

/// Which kernels a forward pass uses: the optimised ones, or the naive
/// reference kernels (for tests).
enum class Backend { Optimised, Reference };

namespace model::hand_detection {

/// The palm-detection network: 63 convolutions and 31 PReLU layers, input
/// [1, 192, 192, 3] NHWC, outputs regressors [1, 2016, 18] and scores
/// [1, 2016, 1] (raw logits).
struct Model {
  std::vector<Param> params;               // 157 tensors in walk order
  std::vector<runtime::Conv2d> convs;      // convs[i] is conv2d<i+1>
  std::vector<std::size_t> conv_param;     // index of conv2d<i+1>.weight in params (bias follows)
  std::vector<std::size_t> prelu_param;    // index of prelu<i+1>.alpha in params
};

/// The network with every parameter in place and zero placeholder values.
Model build_model();
std::pair<runtime::Tensor, runtime::Tensor> palm_forward(const Model& model, runtime::Tensor input,
                                                         Backend backend = Backend::Optimised);
/// Floating-point operations of one pass (convolutions only).
double palm_flops();

}  // namespace model::hand_detection

namespace hand_landmark_full {

/// The hand-landmark network: 47 convolutions and four fully connected
/// heads, input [1, 224, 224, 3] NHWC, outputs landmarks [1, 63], presence
/// [1, 1], handedness [1, 1] and the second point set [1, 63].
struct Model {
  std::vector<Param> params;            // 102 tensors in walk order: 8 head tensors, then the convolutions
  std::vector<runtime::Conv2d> convs;   // convs[i] is conv2d<i+1>
  std::vector<std::size_t> conv_param;  // index of conv2d<i+1>.weight in params (bias follows)
};

Model build_model();
struct Outputs {
  runtime::Tensor landmarks;
  runtime::Tensor presence;
  runtime::Tensor handedness;
  runtime::Tensor second_points;
};
Outputs landmark_forward(const Model& model, runtime::Tensor input, Backend backend = Backend::Optimised);
double landmark_flops();

}  // namespace hand_landmark_full

}  // namespace kx::hand_detection
