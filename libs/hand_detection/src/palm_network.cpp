// The palm-detection network (module model::hand_detection).

#include <string>

#include <fmt/format.h>

#include "hand_detection/networks.hpp"
#include "network_exec.hpp"

namespace kx::hand_detection::model::hand_detection {

using runtime::Activation;
using runtime::Conv2d;
using runtime::Epilogue;
using runtime::Tensor;

namespace {

Conv2d pointwise(std::size_t in, std::size_t out) { return {in, out, 1, 1, 1, 0, 0}; }
Conv2d depthwise(std::size_t c) { return {c, c, 5, 1, c, 2, 2}; }
Conv2d depthwise_down(std::size_t c) { return {c, c, 5, 2, c, 1, 2}; }

void add_conv(Model& m, const Conv2d& c) {
  const std::size_t n = m.convs.size() + 1;
  m.convs.push_back(c);
  m.conv_param.push_back(m.params.size());
  m.params.push_back({fmt::format("conv2d{}.weight", n), {c.out, c.in / c.groups, c.k, c.k}, {}});
  m.params.push_back({fmt::format("conv2d{}.bias", n), {c.out}, {}});
}

void add_prelu(Model& m, std::size_t channels) {
  const std::size_t n = m.prelu_param.size() + 1;
  m.prelu_param.push_back(m.params.size());
  m.params.push_back({fmt::format("prelu{}.alpha", n), {channels}, {}});
}

}  // namespace

Model build_model() {
  Model m;
  add_conv(m, {3, 32, 5, 2, 1, 1, 2});
  add_prelu(m, 32);
  // 24 blocks: 4 per stage, with a downsampling block between stages.
  struct Group {
    std::size_t in, out;
    bool down;
  };
  std::vector<Group> groups;
  const std::size_t widths[5] = {32, 64, 128, 256, 256};
  for (std::size_t stage = 0; stage < 5; ++stage) {
    if (stage > 0) groups.push_back({widths[stage - 1], widths[stage], true});
    for (int b = 0; b < 4; ++b) groups.push_back({widths[stage], widths[stage], false});
  }
  for (const auto& g : groups) {
    add_conv(m, g.down ? depthwise_down(g.in) : depthwise(g.in));
    add_conv(m, pointwise(g.in, g.out));
    add_prelu(m, g.out);
  }
  add_conv(m, pointwise(256, 256));  // conv2d50
  add_prelu(m, 256);                 // prelu26
  for (int b = 0; b < 2; ++b) {      // conv2d51..54, prelu27..28
    add_conv(m, depthwise(256));
    add_conv(m, pointwise(256, 256));
    add_prelu(m, 256);
  }
  add_conv(m, pointwise(256, 108));  // conv2d55
  add_conv(m, pointwise(256, 6));    // conv2d56
  add_conv(m, pointwise(256, 128));  // conv2d57
  add_prelu(m, 128);                 // prelu29
  for (int b = 0; b < 2; ++b) {      // conv2d58..61, prelu30..31
    add_conv(m, depthwise(128));
    add_conv(m, pointwise(128, 128));
    add_prelu(m, 128);
  }
  add_conv(m, pointwise(128, 36));  // conv2d62
  add_conv(m, pointwise(128, 2));   // conv2d63
  for (auto& p : m.params) p.values.assign(static_cast<std::size_t>(element_count(p.shape)), 0.0f);
  return m;
}

std::pair<Tensor, Tensor> palm_forward(const Model& m, Tensor input, Backend backend) {
  const detail::Exec ex{backend};
  auto conv = [&](const Tensor& x, std::size_t n, const Epilogue& e = {}) {
    const std::size_t p = m.conv_param[n - 1];
    return ex.conv(x, m.convs[n - 1], m.params[p], m.params[p + 1], e);
  };
  auto prelu = [&](std::size_t n) { return std::span<const float>(m.params[m.prelu_param[n - 1]].values); };
  // Residual block n (1-based over the 24 + 4 blocks that share this shape):
  // A(x + P(D(x))).
  auto dw_pw = [&](const Tensor& x, std::size_t dw, const Epilogue& e) {
    const std::size_t p = m.conv_param[dw - 1], q = m.conv_param[dw];
    return ex.depthwise_pointwise(x, m.convs[dw - 1], m.params[p], m.params[p + 1], false, m.convs[dw], m.params[q],
                                  m.params[q + 1], e);
  };
  auto block = [&](const Tensor& x, std::size_t dw, std::size_t alpha) {
    return dw_pw(x, dw, Epilogue{&x, Activation::Prelu, prelu(alpha), nullptr});
  };
  // Downsampling block: A(s + P(D(x))), s = max pool of x widened with zeros.
  auto down = [&](const Tensor& x, std::size_t dw, std::size_t alpha) {
    const Tensor s = ex.max_pool(x);
    return dw_pw(x, dw, Epilogue{&s, Activation::Prelu, prelu(alpha), nullptr});
  };

  Tensor x = ex.nchw(input);
  x = conv(x, 1, Epilogue{nullptr, Activation::Prelu, prelu(1), nullptr});
  std::size_t n = 2, a = 2;
  Tensor f24, f12;
  for (int stage = 0; stage < 5; ++stage) {
    if (stage > 0) {
      x = down(x, n, a);
      n += 2;
      ++a;
    }
    for (int b = 0; b < 4; ++b, n += 2, ++a) x = block(x, n, a);
    if (stage == 2) f24 = x;
    if (stage == 3) f12 = x;
  }
  // Top-down 1: prelu(conv(up(x))) + F12, no activation after the sum.
  x = conv(ex.upsample(x), 50, Epilogue{nullptr, Activation::Prelu, prelu(26), &f12});
  x = block(x, 51, 27);
  const Tensor h12 = block(x, 53, 28);
  const Tensor reg12 = ex.flatten_head(conv(h12, 55), 18);
  const Tensor cls12 = ex.flatten_head(conv(h12, 56), 1);
  // Top-down 2.
  x = conv(ex.upsample(h12), 57, Epilogue{nullptr, Activation::Prelu, prelu(29), &f24});
  x = block(x, 58, 30);
  const Tensor h24 = block(x, 60, 31);
  const Tensor reg24 = ex.flatten_head(conv(h24, 62), 18);
  const Tensor cls24 = ex.flatten_head(conv(h24, 63), 1);
  return {ex.concat_rows(reg24, reg12), ex.concat_rows(cls24, cls12)};
}

double palm_flops() {
  static const double total = [] {
    const Model m = build_model();
    // Input size of every convolution, in order.
    std::vector<std::size_t> sizes{192};
    const std::size_t stage_sizes[5] = {96, 48, 24, 12, 6};
    for (int stage = 0; stage < 5; ++stage) {
      if (stage > 0) {
        sizes.push_back(stage_sizes[stage - 1]);
        sizes.push_back(stage_sizes[stage]);
      }
      for (int b = 0; b < 8; ++b) sizes.push_back(stage_sizes[stage]);
    }
    for (int i = 0; i < 7; ++i) sizes.push_back(12);   // conv2d50..56
    for (int i = 0; i < 7; ++i) sizes.push_back(24);   // conv2d57..63
    double f = 0;
    for (std::size_t i = 0; i < m.convs.size(); ++i) f += runtime::conv_flops(m.convs[i], sizes[i], sizes[i]);
    return f;
  }();
  return total;
}

}  // namespace kx::hand_detection::model::hand_detection
