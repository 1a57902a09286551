// Each optimised kernel against its naive reference on random tensors, and
// both whole networks, optimised against reference, on seeded random packs.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>

#include "hand_detection/model_runtime.hpp"
#include "hand_detection/networks.hpp"
#include "hand_detection/tensor.hpp"
#include "test_packs.hpp"

namespace kx::hand_detection::runtime {
namespace {

Tensor random_tensor(std::vector<std::size_t> shape, std::mt19937& rng, float lo = -1.0f, float hi = 1.0f) {
  Tensor t(std::move(shape));
  std::uniform_real_distribution<float> d(lo, hi);
  for (auto& v : t.data) v = d(rng);
  return t;
}

std::vector<float> random_values(std::size_t n, std::mt19937& rng, float bound) {
  std::vector<float> v(n);
  std::uniform_real_distribution<float> d(-bound, bound);
  for (auto& x : v) x = d(rng);
  return v;
}

void expect_close(const Tensor& got, const Tensor& want, float tolerance, const std::string& what) {
  ASSERT_EQ(got.shape, want.shape) << what;
  float worst = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const float err = std::fabs(got.data[i] - want.data[i]) / (1.0f + std::fabs(want.data[i]));
    if (!(err <= worst)) {
      worst = err;
      at = i;
    }
  }
  EXPECT_LE(worst, tolerance) << what << ": value " << at << " is " << got.data[at] << ", expected " << want.data[at];
}

struct ConvCase {
  const char* name;
  Conv2d conv;
  std::size_t size;
};

class ConvKernel : public ::testing::TestWithParam<ConvCase> {};

TEST_P(ConvKernel, MatchesReferenceWithEveryEpilogue) {
  const auto& [name, c, size] = GetParam();
  std::mt19937 rng(11);
  const Tensor x = random_tensor({1, c.in, size, size}, rng);
  const auto w = random_values(c.weight_count(), rng, 0.5f);
  const auto b = random_values(c.out, rng, 0.5f);
  const auto alpha = random_values(c.out, rng, 0.5f);
  const std::size_t o = c.out_size(size);
  const Tensor residual_full = random_tensor({1, c.out, o, o}, rng);
  const Tensor residual_narrow = random_tensor({1, std::max<std::size_t>(c.out / 2, 1), o, o}, rng);
  const Tensor after = random_tensor({1, c.out, o, o}, rng);
  const Epilogue epilogues[] = {
      {},
      {nullptr, Activation::Relu6, {}, nullptr},
      {&residual_full, Activation::None, {}, nullptr},
      {&residual_narrow, Activation::Prelu, alpha, nullptr},
      {nullptr, Activation::Prelu, alpha, &after},
  };
  const Tensor plain = ref::conv2d(x, c, w, b);
  for (std::size_t i = 0; i < std::size(epilogues); ++i) {
    expect_close(opt::conv2d(x, c, w, b, epilogues[i]), ref::apply_epilogue(plain, epilogues[i]), 1e-4f,
                 std::string(name) + " epilogue " + std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConvKernel,
    ::testing::Values(ConvCase{"pointwise_large", {32, 48, 1, 1, 1, 0, 0}, 40},
                      ConvCase{"pointwise_small_plane", {96, 200, 1, 1, 1, 0, 0}, 7},
                      ConvCase{"depthwise5_s1", {24, 24, 5, 1, 24, 2, 2}, 23},
                      ConvCase{"depthwise5_s2", {16, 16, 5, 2, 16, 1, 2}, 24},
                      ConvCase{"depthwise3_s1", {40, 40, 3, 1, 40, 1, 1}, 14},
                      ConvCase{"depthwise3_s2", {8, 8, 3, 2, 8, 0, 1}, 28},
                      ConvCase{"stem5_s2", {3, 32, 5, 2, 1, 1, 2}, 32},
                      ConvCase{"stem3_s2", {3, 24, 3, 2, 1, 0, 1}, 30},
                      ConvCase{"grouped", {8, 8, 3, 1, 2, 1, 1}, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Kernels, DepthwiseThenPointwiseMatchesTwoReferenceConvolutions) {
  struct Case {
    Conv2d dw, pw;
    std::size_t size;
    bool relu6;
  };
  // Maps of 1024 outputs or more go strip by strip, smaller ones in two passes.
  const Case cases[] = {
      {{32, 32, 5, 1, 32, 2, 2}, {32, 48, 1, 1, 1, 0, 0}, 45, false},
      {{24, 24, 5, 2, 24, 1, 2}, {24, 40, 1, 1, 1, 0, 0}, 70, true},
      {{16, 16, 3, 1, 16, 1, 1}, {16, 8, 1, 1, 1, 0, 0}, 33, true},
      {{40, 40, 3, 2, 40, 0, 1}, {40, 16, 1, 1, 1, 0, 0}, 28, false},
  };
  std::mt19937 rng(4);
  for (const auto& c : cases) {
    const Tensor x = random_tensor({1, c.dw.in, c.size, c.size}, rng);
    const auto dw_w = random_values(c.dw.weight_count(), rng, 0.5f), dw_b = random_values(c.dw.out, rng, 0.5f);
    const auto pw_w = random_values(c.pw.weight_count(), rng, 0.5f), pw_b = random_values(c.pw.out, rng, 0.5f);
    const auto alpha = random_values(c.pw.out, rng, 0.5f);
    const std::size_t o = c.dw.out_size(c.size);
    const Tensor residual = random_tensor({1, c.pw.out / 2, o, o}, rng);
    const Epilogue e{&residual, Activation::Prelu, alpha, nullptr};
    Tensor d = ref::conv2d(x, c.dw, dw_w, dw_b);
    if (c.relu6) d = ref::relu6(d);
    const Tensor want = ref::apply_epilogue(ref::conv2d(d, c.pw, pw_w, pw_b), e);
    expect_close(opt::depthwise_pointwise(x, c.dw, dw_w, dw_b, c.relu6, c.pw, pw_w, pw_b, e), want, 1e-4f,
                 "map " + std::to_string(c.size));
  }
}

TEST(Kernels, ShapeOperationsMatchReference) {
  std::mt19937 rng(3);
  const Tensor x = random_tensor({1, 6, 8, 10}, rng);
  expect_close(opt::max_pool2x2(x), ref::max_pool2x2(x), 0, "max pool");
  expect_close(opt::upsample_bilinear2x(x), ref::upsample_bilinear2x(x), 1e-6f, "upsample");
  expect_close(opt::global_avg_pool(x), ref::global_avg_pool(x), 1e-6f, "average pool");

  const Tensor nhwc = random_tensor({1, 5, 7, 3}, rng);
  expect_close(opt::nchw_from_nhwc(nhwc), ref::permute(nhwc, {0, 3, 1, 2}), 0, "permute to NCHW");

  const Tensor head = random_tensor({1, 12, 4, 5}, rng);  // 2 anchors × 6 values
  expect_close(opt::flatten_head(head, 6), ref::reshape(ref::permute(head, {0, 2, 3, 1}), {1, 40, 6}), 0, "flatten");

  const Tensor a = random_tensor({1, 3, 4}, rng), b = random_tensor({1, 5, 4}, rng);
  expect_close(opt::concat_rows(a, b), ref::concat(a, b, 1), 0, "concat");

  const Tensor features = random_tensor({1, 50}, rng);
  const auto w = random_values(50 * 7, rng, 1.0f), bias = random_values(7, rng, 1.0f);
  expect_close(opt::linear(features, w, bias), ref::linear(features, w, bias), 1e-5f, "linear");

  Tensor logits = random_tensor({1, 9}, rng, -20.0f, 20.0f);
  const Tensor want = ref::logistic(logits);
  opt::logistic_inplace(logits);
  expect_close(logits, want, 1e-6f, "logistic");
}

TEST(Kernels, ReferenceKernelsOnHandWorkedValues) {
  // 2 × 2 → 4 × 4 bilinear: edges clamp, inner samples mix 3:1.
  const Tensor x({1, 1, 2, 2}, {0, 4, 8, 12});
  const Tensor up = ref::upsample_bilinear2x(x);
  EXPECT_FLOAT_EQ(up.data[0], 0);
  EXPECT_FLOAT_EQ(up.data[1], 1);   // 0.75·0 + 0.25·4
  EXPECT_FLOAT_EQ(up.data[5], 3);   // row 1 col 1: 0.75·(0.75·0 + 0.25·4) + 0.25·(0.75·8 + 0.25·12)
  EXPECT_FLOAT_EQ(up.data[15], 12);
  // A 3 × 3 convolution with one tap and padding (0, 1), stride 2.
  const Tensor img({1, 1, 4, 4}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  std::vector<float> w(9, 0.0f);
  w[8] = 1.0f;  // bottom-right tap
  const Conv2d c{1, 1, 3, 2, 1, 0, 1};
  const Tensor y = ref::conv2d(img, c, w, std::vector<float>{0.5f});
  EXPECT_EQ(y.shape, (std::vector<std::size_t>{1, 1, 2, 2}));
  EXPECT_EQ(std::vector<float>(y.data.begin(), y.data.end()), (std::vector<float>{11.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(Kernels, ParallelForCoversEveryIndexOnce) {
  for (std::size_t n : {1u, 7u, 100u, 10007u}) {
    std::vector<std::atomic<int>> hits(n);
    parallel_for(n, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) hits[i]++;
    });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << n << " " << i;
  }
}

// Jobs right after each other: a worker that comes late to one job must
// take nothing of it, nor of the next, twice.
TEST(Kernels, ParallelForJobAfterJobCoversEveryIndexOnce) {
  std::vector<std::atomic<int>> hits(64);
  for (std::size_t job = 0; job < 2000; ++job) {
    const std::size_t n = 1 + job % hits.size();
    for (auto& h : hits) h = 0;
    parallel_for(n, [&](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) hits[i]++;
    });
    for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), i < n ? 1 : 0) << "job " << job << " " << i;
  }
}

TEST(Runtime, ConfigurationIsSetOnce) {
  configure_runtime_once();
  configure_runtime_once();
  EXPECT_FALSE(set_runtime_config({2}));
  EXPECT_GE(runtime_config().threads, 1u);
}

TEST(Networks, PalmOptimisedMatchesReferenceOnRandomPack) {
  auto params = model::hand_detection::build_model().params;
  testing::randomize(params, 1);
  auto net = load_palm_network_from(testing::pack_of(params));
  ASSERT_TRUE(net) << net.error().to_string();
  std::mt19937 rng(5);
  const Tensor input = random_tensor({1, 192, 192, 3}, rng, 0.0f, 1.0f);
  const auto& model = std::get<model::hand_detection::Model>(net->model);
  const auto [reg, cls] = model::hand_detection::palm_forward(model, input, Backend::Optimised);
  const auto [reg_ref, cls_ref] = model::hand_detection::palm_forward(model, input, Backend::Reference);
  EXPECT_EQ(reg.shape, (std::vector<std::size_t>{1, 2016, 18}));
  expect_close(reg, reg_ref, 1e-3f, "regressors");
  expect_close(cls, cls_ref, 1e-3f, "scores");
  const auto again = model::hand_detection::palm_forward(model, input, Backend::Optimised);
  EXPECT_EQ(again.first.data, reg.data);
}

TEST(Networks, LandmarkOptimisedMatchesReferenceOnRandomPack) {
  auto params = hand_landmark_full::build_model().params;
  testing::randomize(params, 2);
  auto net = load_landmark_network_from(testing::pack_of(params));
  ASSERT_TRUE(net) << net.error().to_string();
  std::mt19937 rng(6);
  const Tensor input = random_tensor({1, 224, 224, 3}, rng, 0.0f, 1.0f);
  const auto& model = std::get<hand_landmark_full::Model>(net->model);
  const auto out = hand_landmark_full::landmark_forward(model, input, Backend::Optimised);
  const auto ref = hand_landmark_full::landmark_forward(model, input, Backend::Reference);
  expect_close(out.landmarks, ref.landmarks, 1e-3f, "landmarks");
  expect_close(out.presence, ref.presence, 1e-4f, "presence");
  expect_close(out.handedness, ref.handedness, 1e-4f, "handedness");
  expect_close(out.second_points, ref.second_points, 1e-3f, "second points");
  EXPECT_GT(out.presence.data[0], 0.0f);
  EXPECT_LT(out.presence.data[0], 1.0f);
}

}  // namespace
}  // namespace kx::hand_detection::runtime
