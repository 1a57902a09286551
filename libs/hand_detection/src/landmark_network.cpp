// The hand-landmark network (module hand_landmark_full).

#include <array>
#include <string>

#include <fmt/format.h>

#include "hand_detection/networks.hpp"
#include "network_exec.hpp"

namespace kx::hand_detection::hand_landmark_full {

using runtime::Activation;
using runtime::Conv2d;
using runtime::Epilogue;
using runtime::Tensor;

namespace {

/// One row of the block table.
struct Block {
  std::size_t in, expanded, out, k, stride, pad_before, pad_after;
  bool expand, residual;
  std::size_t input_size;  // map size entering the block
};

constexpr std::array<Block, 15> kBlocks{{
    {24, 24, 16, 3, 1, 1, 1, false, false, 112},
    {16, 64, 24, 3, 2, 0, 1, true, false, 112},
    {24, 144, 24, 3, 1, 1, 1, true, true, 56},
    {24, 144, 40, 5, 2, 1, 2, true, false, 56},
    {40, 240, 40, 5, 1, 2, 2, true, true, 28},
    {40, 240, 80, 3, 2, 0, 1, true, false, 28},
    {80, 480, 80, 3, 1, 1, 1, true, true, 14},
    {80, 480, 80, 3, 1, 1, 1, true, true, 14},
    {80, 480, 112, 5, 1, 2, 2, true, false, 14},
    {112, 672, 112, 5, 1, 2, 2, true, true, 14},
    {112, 672, 112, 5, 1, 2, 2, true, true, 14},
    {112, 672, 192, 5, 2, 1, 2, true, false, 14},
    {192, 1152, 192, 5, 1, 2, 2, true, true, 7},
    {192, 1152, 192, 5, 1, 2, 2, true, true, 7},
    {192, 1152, 192, 5, 1, 2, 2, true, true, 7},
}};

constexpr std::size_t kFeatures = 1152;

// Head tensors in declaration order, with the index of each in params.
enum HeadParam : std::size_t {
  kConstant17 = 0,  // head 3 weight [1152, 63]
  kConstant35,      // head 0 weight [1152, 63]
  kConstant60,      // head 1 weight [1152, 1]
  kConstant72,      // head 2 weight [1152, 1]
  kConstant86,      // head 1 bias [1]
  kConstant91,      // head 2 bias [1]
  kConstant96,      // head 0 bias [63]
  kConstant97,      // head 3 bias [63]
};

void add_conv(Model& m, const Conv2d& c) {
  const std::size_t n = m.convs.size() + 1;
  m.convs.push_back(c);
  m.conv_param.push_back(m.params.size());
  m.params.push_back({fmt::format("conv2d{}.weight", n), {c.out, c.in / c.groups, c.k, c.k}, {}});
  m.params.push_back({fmt::format("conv2d{}.bias", n), {c.out}, {}});
}

}  // namespace

Model build_model() {
  Model m;
  m.params = {
      {"constant17", {kFeatures, 63}, {}}, {"constant35", {kFeatures, 63}, {}}, {"constant60", {kFeatures, 1}, {}},
      {"constant72", {kFeatures, 1}, {}},  {"constant86", {1}, {}},             {"constant91", {1}, {}},
      {"constant96", {63}, {}},            {"constant97", {63}, {}},
  };
  add_conv(m, {3, 24, 3, 2, 1, 0, 1});
  for (const auto& b : kBlocks) {
    if (b.expand) add_conv(m, {b.in, b.expanded, 1, 1, 1, 0, 0});
    add_conv(m, {b.expanded, b.expanded, b.k, b.stride, b.expanded, b.pad_before, b.pad_after});
    add_conv(m, {b.expanded, b.out, 1, 1, 1, 0, 0});
  }
  add_conv(m, {192, kFeatures, 1, 1, 1, 0, 0});
  add_conv(m, {kFeatures, kFeatures, 3, 1, kFeatures, 1, 1});
  for (auto& p : m.params) p.values.assign(static_cast<std::size_t>(element_count(p.shape)), 0.0f);
  return m;
}

Outputs landmark_forward(const Model& m, Tensor input, Backend backend) {
  const detail::Exec ex{backend};
  std::size_t n = 1;
  auto conv = [&](const Tensor& x, const Epilogue& e) {
    const std::size_t p = m.conv_param[n - 1];
    Tensor y = ex.conv(x, m.convs[n - 1], m.params[p], m.params[p + 1], e);
    ++n;
    return y;
  };
  const Epilogue relu6{nullptr, Activation::Relu6, {}, nullptr};

  Tensor x = conv(ex.nchw(input), relu6);
  for (const auto& b : kBlocks) {
    Tensor expanded;
    if (b.expand) expanded = conv(x, relu6);
    const Tensor& h = b.expand ? expanded : x;
    // Depthwise with ReLU6, then the projection, in one pass.
    const std::size_t p = m.conv_param[n - 1], q = m.conv_param[n];
    x = ex.depthwise_pointwise(h, m.convs[n - 1], m.params[p], m.params[p + 1], true, m.convs[n], m.params[q],
                               m.params[q + 1], Epilogue{b.residual ? &x : nullptr, Activation::None, {}, nullptr});
    n += 2;
  }
  x = conv(x, relu6);
  x = conv(x, relu6);

  Tensor features = backend == Backend::Optimised ? runtime::opt::global_avg_pool(x) : runtime::ref::global_avg_pool(x);
  features = runtime::ref::reshape(std::move(features), {1, kFeatures});
  auto head = [&](std::size_t w, std::size_t b) {
    return backend == Backend::Optimised ? runtime::opt::linear(features, m.params[w].values, m.params[b].values)
                                         : runtime::ref::linear(features, m.params[w].values, m.params[b].values);
  };
  Outputs out;
  out.landmarks = head(kConstant35, kConstant96);
  out.presence = head(kConstant60, kConstant86);
  out.handedness = head(kConstant72, kConstant91);
  out.second_points = head(kConstant17, kConstant97);
  if (backend == Backend::Optimised) {
    runtime::opt::logistic_inplace(out.presence);
    runtime::opt::logistic_inplace(out.handedness);
  } else {
    out.presence = runtime::ref::logistic(out.presence);
    out.handedness = runtime::ref::logistic(out.handedness);
  }
  return out;
}

double landmark_flops() {
  static const double total = [] {
    const Model m = build_model();
    std::vector<std::size_t> sizes{224};
    for (const auto& b : kBlocks) {
      const std::size_t after = b.input_size / b.stride;
      if (b.expand) sizes.push_back(b.input_size);
      sizes.push_back(b.input_size);
      sizes.push_back(after);
    }
    sizes.push_back(7);
    sizes.push_back(7);
    double f = 0;
    for (std::size_t i = 0; i < m.convs.size(); ++i) f += runtime::conv_flops(m.convs[i], sizes[i], sizes[i]);
    return f + 2.0 * kFeatures * (63 + 1 + 1 + 63);
  }();
  return total;
}

}  // namespace kx::hand_detection::hand_landmark_full
