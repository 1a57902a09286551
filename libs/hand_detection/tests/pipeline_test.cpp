// Anchors, decoding, regions, suppression, pre-processing and the checked
// network runs, with values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "hand_detection/anchors.hpp"
#include "hand_detection/image.hpp"
#include "hand_detection/model_runtime.hpp"
#include "hand_detection/nms.hpp"
#include "hand_detection/palm_detector.hpp"
#include "hand_detection/preprocess.hpp"
#include "test_packs.hpp"

namespace kx::hand_detection {
namespace {

constexpr double pi = std::numbers::pi;

Mat solid(std::int32_t cols, std::int32_t rows, std::uint8_t value, std::size_t extra_step = 0) {
  Mat m;
  m.rows = rows;
  m.cols = cols;
  m.channels = 3;
  m.step = static_cast<std::size_t>(cols) * 3 + extra_step;
  m.data.assign(m.step * static_cast<std::size_t>(rows), value);
  return m;
}

void set_pixel(Mat& m, int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  auto* p = m.data.data() + static_cast<std::size_t>(y) * m.step + static_cast<std::size_t>(x) * 3;
  p[0] = b;
  p[1] = g;
  p[2] = r;
}

TEST(Anchors, PalmAnchorsSitOnTwoMaps) {
  const auto anchors = generate_anchors(palm_anchor_options(192, 192));
  ASSERT_EQ(anchors.size(), 2016u);
  EXPECT_EQ(anchors[0], (Anchor{1.0 / 48, 1.0 / 48, 1, 1}));
  EXPECT_EQ(anchors[1], (Anchor{1.0 / 48, 1.0 / 48, 1, 1}));
  EXPECT_EQ(anchors[2], (Anchor{3.0 / 48, 1.0 / 48, 1, 1}));
  EXPECT_EQ(anchors[1151], (Anchor{47.0 / 48, 47.0 / 48, 1, 1}));
  EXPECT_EQ(anchors[1152], (Anchor{1.0 / 24, 1.0 / 24, 1, 1}));
  EXPECT_EQ(anchors[1157], (Anchor{1.0 / 24, 1.0 / 24, 1, 1}));
  EXPECT_EQ(anchors[1158], (Anchor{3.0 / 24, 1.0 / 24, 1, 1}));
  EXPECT_EQ(anchors[2015], (Anchor{23.0 / 24, 23.0 / 24, 1, 1}));
}

TEST(Anchors, SizedAnchorsFollowScalesAndRatios) {
  AnchorOptions o;
  o.strides = {8, 16};
  o.aspect_ratios = {1.0, 4.0};
  o.scale_min = 0.2;
  o.scale_max = 0.6;
  o.offset_x = o.offset_y = 0.5;
  o.blend_aspect_ratio = 1.0;
  o.input_height = o.input_width = 16;
  const auto a = generate_anchors(o);
  // Layer 0: 2 × 2 cells, pairs (0.2, 1), (0.2, 4), (sqrt(0.2 · 0.6), 1); layer 1: 1 cell, (0.6, 1), (0.6, 4), (sqrt(0.6), 1).
  ASSERT_EQ(a.size(), 4u * 3 + 3);
  EXPECT_DOUBLE_EQ(a[0].w, 0.2);
  EXPECT_DOUBLE_EQ(a[1].w, 0.4);  // 0.2 · sqrt(4)
  EXPECT_DOUBLE_EQ(a[1].h, 0.1);
  EXPECT_DOUBLE_EQ(a[2].w, std::sqrt(0.12));
  EXPECT_DOUBLE_EQ(a[12].x_center, 0.5);
  EXPECT_DOUBLE_EQ(a[14].w, std::sqrt(0.6));
  o.lowest_layer_three_boxes = true;
  const auto b = generate_anchors(o);
  EXPECT_DOUBLE_EQ(b[0].w, 0.1);
  EXPECT_DOUBLE_EQ(b[1].w, 0.2 * std::sqrt(2.0));
}

TEST(Decoding, ScoreLogistic) {
  EXPECT_EQ(palm_score(-100.0f), 1.8048513878454153e-35);
  EXPECT_EQ(palm_score(0.0f), 0.5);
  EXPECT_NEAR(palm_score(200.0f), 1.0 / (1.0 + std::exp(-80.0)), 1e-300);
  const std::vector<float> scores{0.0f, 0.0f};
  const std::vector<float> regs(36, 0.0f);
  const std::vector<Anchor> anchors(2, Anchor{0.5, 0.5, 1, 1});
  EXPECT_TRUE(decode_candidates(scores, regs, anchors, 18, 0.5).empty());  // 0.5 is not above 0.5
  EXPECT_EQ(decode_candidates(scores, regs, anchors, 18, 0.4999).size(), 2u);
}

TEST(Decoding, BoxAndKeypointsScaleWithTheAnchor) {
  std::vector<float> scores{-5.0f, 3.0f, 4.0f};
  std::vector<float> regs(3 * 18, 0.0f);
  float* r = regs.data() + 18;  // anchor 1
  r[0] = 19.2f;                 // +0.1 in x
  r[1] = -9.6f;                 // -0.05 in y
  r[2] = 38.4f;                 // width 0.2
  r[3] = 57.6f;                 // height 0.3
  r[4] = 0.0f;
  r[5] = 9.6f;
  r[6] = 1000.0f;  // keypoint 1: ignored
  r[8] = 0.0f;
  r[9] = -9.6f;
  const std::vector<Anchor> anchors{{0.5, 0.5, 1, 1}, {0.25, 0.75, 1, 1}, {0.5, 0.5, 1, 1}};
  auto c = decode_candidates(scores, regs, anchors, 18, 0.5);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_NEAR(c[0].score, 1 / (1 + std::exp(-3.0)), 1e-12);
  EXPECT_NEAR(c[0].center_x, 0.35, 1e-6);
  EXPECT_NEAR(c[0].center_y, 0.70, 1e-6);
  EXPECT_NEAR(c[0].size, 0.3, 1e-6);
  EXPECT_NEAR(c[0].keypoint0_y, 0.80, 1e-6);
  EXPECT_NEAR(c[0].keypoint2_y, 0.70, 1e-6);
  // Regressors one value short of anchor 2: decoding stops there.
  regs.pop_back();
  EXPECT_EQ(decode_candidates(scores, regs, anchors, 18, 0.5).size(), 1u);
}

PalmCandidate candidate(double dx, double dy) {
  PalmCandidate c;
  c.score = 0.9;
  c.center_x = c.center_y = 0.5;
  c.size = 0.2;
  c.keypoint0_x = 0.5;
  c.keypoint0_y = 0.5;
  c.keypoint2_x = 0.5 + dx;
  c.keypoint2_y = 0.5 + dy;
  return c;
}

TEST(Regions, AngleFromTheKeypoints) {
  struct Case {
    double dx, dy, angle;
  };
  for (const auto& k : {Case{0, -0.1, 0.0}, Case{0, 0.1, -pi}, Case{0.1, 0, pi / 2}, Case{-0.1, 0, -pi / 2}}) {
    const PalmCandidate c = candidate(k.dx, k.dy);
    const auto r = candidate_regions(std::span(&c, 1), 192, 192);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].angle, k.angle, 1e-12) << k.dx << "," << k.dy;
    EXPECT_GE(r[0].angle, -pi);
    EXPECT_LT(r[0].angle, pi);
    EXPECT_NEAR(r[0].size, 0.58, 1e-12);
    // The centre moves half a palm towards the fingers.
    EXPECT_NEAR(r[0].center_x, 0.5 + 0.1 * std::sin(k.angle), 1e-12);
    EXPECT_NEAR(r[0].center_y, 0.5 - 0.1 * std::cos(k.angle), 1e-12);
  }
}

TEST(Regions, LetterboxIsUndoneOnThePaddedAxis) {
  PalmCandidate c = candidate(0.1, 0);  // angle pi/2: the centre moves in x only
  c.center_x = 0.4;
  c.center_y = 0.5;
  auto r = candidate_regions(std::span(&c, 1), 1280, 720);
  EXPECT_NEAR(r[0].center_x, 0.5, 1e-12);
  EXPECT_NEAR(r[0].center_y, 0.5, 1e-12);  // (0.5 · 1280 − 280) / 720
  c.center_y = 0.25;
  r = candidate_regions(std::span(&c, 1), 1280, 720);
  EXPECT_NEAR(r[0].center_y, (320.0 - 280.0) / 720.0, 1e-12);
  r = candidate_regions(std::span(&c, 1), 720, 1280);  // portrait: x is padded
  EXPECT_NEAR(r[0].center_x, (0.5 * 1280 - 280) / 720, 1e-12);
  EXPECT_NEAR(r[0].center_y, 0.25, 1e-12);
  c.size = 0;
  EXPECT_TRUE(candidate_regions(std::span(&c, 1), 720, 1280).empty());
}

TEST(Suppression, FusesByScoreWeight) {
  const std::vector<Box> boxes{{0, 0, 10, 10}, {1, 1, 11, 11}};
  const std::vector<double> scores{0.6, 0.9};
  const auto out = non_max_suppression(boxes, scores, 0.45, 100);
  ASSERT_EQ(out.size(), 1u);
  // Best box first: (1, 1, 11, 11) · 0.9 + (0, 0, 10, 10) · 0.6 over 1.5.
  EXPECT_NEAR(out[0].x_min, 0.6, 1e-12);
  EXPECT_NEAR(out[0].y_max, 10.6, 1e-12);
  EXPECT_EQ(out[0].index, 1u);
  EXPECT_EQ(out[0].score, 0.9);
  const std::vector<double> swapped{0.9, 0.6};
  const auto out2 = non_max_suppression(boxes, swapped, 0.45, 100);
  EXPECT_NEAR(out2[0].x_min, 0.4, 1e-12);
  EXPECT_NEAR(out2[0].x_max, 10.4, 1e-12);
  EXPECT_EQ(out2[0].index, 0u);
}

TEST(Suppression, OverlapMustExceedTheThreshold) {
  // Two 10 × 10 squares offset by d in x: intersection 10·(10 − d), union 200 − 10·(10 − d).
  // An overlap exactly equal to the threshold does not fuse.
  const double d = 3.0;
  const std::vector<Box> boxes{{0, 0, 10, 10}, {d, 0, 10 + d, 10}};
  const std::vector<double> scores{0.9, 0.8};
  const double inter = 10 * (10 - d);
  const double iou = inter / (200 - inter + 1e-7);
  EXPECT_EQ(non_max_suppression(boxes, scores, iou, 100).size(), 2u);
  EXPECT_EQ(non_max_suppression(boxes, scores, std::nextafter(iou, 0.0), 100).size(), 1u);
  EXPECT_TRUE(non_max_suppression({}, {}, 0.45, 100).empty());
}

TEST(Suppression, AtMostTheMaximumComesOut) {
  std::vector<Box> boxes;
  std::vector<double> scores;
  for (int i = 0; i < 150; ++i) {
    boxes.push_back({i * 20.0, 0, i * 20.0 + 10, 10});
    scores.push_back(i / 200.0);
  }
  const auto out = non_max_suppression(boxes, scores, 0.45, 100);
  ASSERT_EQ(out.size(), 100u);
  EXPECT_EQ(out.front().index, 149u);  // highest score first
  EXPECT_EQ(out.back().index, 50u);
}

TEST(Suppression, FinalRegionsAreSortedAndSquare) {
  std::vector<HandRegion> regions{{0.1, 0.3, 0.2, 0.2, 0.6}, {0.1, -1.0, 0.8, 0.8, 0.9}, {0.1, 0.5, 0.21, 0.2, 0.7}};
  const auto out = suppress_regions(regions, 200, 100);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].score, 0.9);
  EXPECT_EQ(out[0].angle, -1.0);
  EXPECT_NEAR(out[0].size, 0.1, 1e-12);
  EXPECT_NEAR(out[0].center_x, 0.8, 1e-12);
  EXPECT_EQ(out[1].score, 0.7);
  EXPECT_EQ(out[1].angle, 0.5);  // the angle of the group's best region
}

TEST(Brightness, ScaleBiasRoundAndClamp) {
  Mat m = solid(2, 1, 0);
  m.data = {100, 200, 5, 0, 255, 128};
  Mat copy;
  copy_frame(copy, m);
  adjust_brightness(copy, 1.0f, 0.0f);
  EXPECT_EQ(copy.data, m.data);
  adjust_brightness(copy, 2.0f, 0.0f);
  EXPECT_EQ(copy.data, (std::vector<std::uint8_t>{200, 255, 10, 0, 255, 255}));
  copy_frame(copy, m);
  adjust_brightness(copy, 1.0f, -10.0f);
  EXPECT_EQ(copy.data, (std::vector<std::uint8_t>{90, 190, 0, 0, 245, 118}));
  copy_frame(copy, m);
  adjust_brightness(copy, 0.5f, 0.0f);  // 2.5 rounds away from zero
  EXPECT_EQ(copy.data[2], 3);
  adjust_brightness(copy, NAN, 0.0f);
  EXPECT_EQ(copy.data[0], 0);
}

TEST(Letterbox, LandscapeAndPortraitFramesArePaddedSymmetrically) {
  Preprocessor pre;
  for (bool portrait : {false, true}) {
    const Mat frame = portrait ? solid(720, 1280, 200) : solid(1280, 720, 200);
    auto lb = pre.letterbox_resize(frame, 192, 192);
    ASSERT_TRUE(lb);
    EXPECT_EQ(lb->resized.cols, portrait ? 108 : 192);
    EXPECT_EQ(lb->resized.rows, portrait ? 192 : 108);
    for (int y = 0; y < 192; ++y) {
      for (int x = 0; x < 192; ++x) {
        const int along = portrait ? x : y;
        const std::uint8_t v = lb->canvas.data[(static_cast<std::size_t>(y) * 192 + x) * 3];
        ASSERT_EQ(v, (along < 42 || along >= 150) ? 0 : 200) << x << "," << y;
      }
    }
  }
}

TEST(Letterbox, SquareCropMayComeOutOnePixelShort) {
  Preprocessor pre;
  const Mat crop = solid(55, 55, 77);
  auto lb = pre.letterbox_resize(crop, 224, 224);
  ASSERT_TRUE(lb);
  EXPECT_EQ(lb->resized.cols, 223);
  EXPECT_EQ(lb->resized.rows, 223);
  EXPECT_EQ(lb->canvas.data[0], 77);  // offsets are 0
  EXPECT_EQ(lb->canvas.data[(223 * 224 + 100) * 3], 0);  // last row
  EXPECT_EQ(lb->canvas.data[(100 * 224 + 223) * 3], 0);  // last column
  // After a palm letterbox with padding, the landmark canvas is clean again, and vice versa.
  ASSERT_TRUE(pre.letterbox_resize(solid(1280, 720, 255), 192, 192));
  auto landmark = pre.letterbox_resize(crop, 224, 224);
  EXPECT_EQ(landmark->canvas.data[(223 * 224 + 5) * 3 + 1], 0);
  auto palm = pre.letterbox_resize(solid(1280, 720, 255), 192, 192);
  EXPECT_EQ(palm->canvas.data[(10 * 192 + 5) * 3 + 2], 0);
}

TEST(Letterbox, ResizeKeepsFlatAreasAndAveragesEdges) {
  Preprocessor pre;
  Mat m = solid(8, 8, 0, 5);  // rows padded by 5 bytes
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) set_pixel(m, x, y, 255, 255, 255);
  auto lb = pre.letterbox_resize(m, 4, 4);
  ASSERT_TRUE(lb);
  const auto& c = lb->canvas.data;
  EXPECT_EQ(c[0], 0);                       // far left: black
  EXPECT_EQ(c[3 * 3], 255);                 // far right: white
  EXPECT_EQ(c[1 * 3], 32);                  // taps 0..3 with weights 1,3,3,1: 255 · 1/8
  EXPECT_EQ(c[2 * 3], 223);                 // mirror: 255 · 7/8
}

TEST(Letterbox, InvalidDimensionsAreRefused) {
  Preprocessor pre;
  const Mat empty;
  EXPECT_EQ(pre.letterbox_resize(empty, 192, 192).error().to_string(), "resize: invalid dimensions");
  EXPECT_EQ(pre.letterbox_resize(solid(4000, 1, 1), 192, 192).error().to_string(), "resize: invalid dimensions");
  Mat short_data = solid(10, 10, 1);
  short_data.data.resize(50);
  EXPECT_EQ(pre.letterbox_resize(short_data, 192, 192).error().to_string(), "resize: invalid dimensions");
}

TEST(RotatedCrop, IdentityAndQuarterTurn) {
  Preprocessor pre;
  Mat frame = solid(4, 3, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) set_pixel(frame, x, y, static_cast<std::uint8_t>(10 * x + y), 1, 2);
  const Mat& same = pre.warp_roi(frame, 4, 3, 1, 0, 0, 0);
  EXPECT_EQ(same.data[(1 * 4 + 2) * 3], 21);  // inside [0, C-2] × [0, R-2]
  EXPECT_EQ(same.data[(1 * 4 + 3) * 3], 0);   // x = 3 > C - 2: black
  // Shifted by half a pixel (u = x − 0.5): crop (1, 1) samples frame (1.5, 1), (11 + 21) / 2;
  // crop (2, 1) samples x = 2.5 > C − 2 and stays black.
  EXPECT_EQ(pre.warp_roi(frame, 4, 3, 1, 0, -0.5f, 0).data[(1 * 4 + 2) * 3 + 0], 0);
  EXPECT_EQ(pre.warp_roi(frame, 4, 3, 1, 0, -0.5f, 0).data[(1 * 4 + 1) * 3 + 0], 16);
  // Quarter turn (c = 0, s = 1, ty = 2): forward map u = y, v = 2 − x, so crop (1, 1) is
  // frame (1, 1), crop (0, 2) is frame (0, 0) and crop (1, 2) is frame (0, 1).
  const Mat& turned = pre.warp_roi(frame, 3, 3, 0, 1, 0, 2);
  EXPECT_EQ(turned.data[(1 * 3 + 1) * 3], 11);
  EXPECT_EQ(turned.data[(2 * 3 + 0) * 3], 0);
  EXPECT_EQ(turned.data[(2 * 3 + 1) * 3], 1);
}

TEST(RotatedCrop, OutsideTheFrameStaysBlackAfterOtherCrops) {
  Preprocessor pre;
  const Mat frame = solid(100, 100, 90);
  (void)pre.warp_roi(frame, 80, 80, 1, 0, 0, 0);
  const Mat& crop = pre.warp_roi(frame, 40, 40, 1, 0, 20, 20);  // top-left quarter lies outside
  EXPECT_EQ(crop.rows, 40);
  EXPECT_EQ(crop.data[(5 * 40 + 5) * 3], 0);
  EXPECT_EQ(crop.data[(30 * 40 + 30) * 3], 90);
}

TEST(TensorFill, RgbInUnitRangeAndLengthChecked) {
  Mat m = solid(2, 1, 0, 3);
  m.data = {0, 51, 255, 10, 20, 30, 9, 9, 9};
  std::vector<float> out(6, -1.0f);
  ASSERT_TRUE(fill_input_tensor(m, out));
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 51 / 255.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  EXPECT_FLOAT_EQ(out[3], 30 / 255.0f);
  std::vector<float> short_out(5, -1.0f);
  EXPECT_EQ(fill_input_tensor(m, short_out).error().to_string(), "tensor buffer length mismatch");
  EXPECT_EQ(short_out, std::vector<float>(5, -1.0f));
}

TEST(RunNetwork, RefusesBadInputsBeforeRunning) {
  auto net = load_palm_network_from(testing::pack_of(model::hand_detection::build_model().params));
  ASSERT_TRUE(net);
  std::vector<float> input(110591), regs(36288), scores(2016), extra(1);
  std::span<float> two[] = {regs, scores};
  auto r = run_network(*net, {1, 192, 192, 3}, input, two);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("110591"), std::string::npos);
  EXPECT_LT(r.error().text.find("110591"), r.error().text.find("110592"));

  input.resize(110592);
  std::span<float> three[] = {regs, scores, extra};
  r = run_network(*net, {1, 192, 192, 3}, input, three);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "the palm network expects 2 output buffers, got 3");

  regs.resize(36287);
  std::span<float> short_regs[] = {regs, scores};
  r = run_network(*net, {1, 192, 192, 3}, input, short_regs);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "output size does not match: the tensor holds 36288 values, the buffer 36287");

  regs.resize(36288);
  std::span<float> ok[] = {regs, scores};
  EXPECT_TRUE(run_network(*net, {1, 192, 192, 3}, input, ok));
  EXPECT_FALSE(run_network(*net, {1, 96, 384, 3}, input, ok));

  EXPECT_EQ(output_shape(*net, 0).value(), (std::vector<std::uint64_t>{1, 2016, 18}));
  EXPECT_EQ(output_shape(*net, 2).error().text, "the model has no output 2");
}

TEST(Errors, TextForms) {
  EXPECT_EQ(HandDetectionError::vision("no frame").to_string(), "vision: no frame");
  EXPECT_EQ(HandDetectionError::message("bad input shape").to_string(), "bad input shape");
  EXPECT_EQ(HandDetectionError::io(2).to_string(), "I/O: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kx::hand_detection
