// The whole detector on hand-made packs whose outputs are known exactly.
//
// The palm pack passes the input's red channel through the trunk unchanged
// (every residual branch is zero and every PReLU slope 1), so the 12 × 12
// map holds, per cell, the brightest red value the stem samples in that
// 16 × 16 block of the letterboxed frame. Head 12 turns it into a score
// logit 20·v − 10 for anchor 0 of the cell, and its regressors place a palm
// of side `kPalm` pixels (of the 192 input) on the anchor with keypoints
// that set the angle. Every other anchor scores −10. The landmark pack
// answers constant landmarks, presence and handedness from its biases.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "hand_detection/detector.hpp"
#include "test_packs.hpp"

namespace kx::hand_detection {
namespace {

constexpr double pi = std::numbers::pi;
constexpr float kPalm = 56.0f / 2.9f;  // region side 56 px in a 192-wide frame

struct Keypoints {
  float k0x, k0y, k2x, k2y;  // pixels of the 192 input, relative to the anchor
};
constexpr Keypoints kUpright{0, 20, 0, -20};    // keypoint 2 above keypoint 0: angle 0
constexpr Keypoints kSideways{-20, 0, 20, 0};   // keypoint 2 to the right: angle pi/2

std::vector<std::uint8_t> palm_pack(Keypoints k, float size_gain = 0.0f, float size_bias = kPalm) {
  auto params = model::hand_detection::build_model().params;
  for (auto& p : params)
    if (p.path.ends_with(".alpha")) p.values.assign(p.values.size(), 1.0f);
  testing::find_param(params, "conv2d1.weight")->values[12] = 1.0f;  // out 0 ← red, centre tap
  testing::find_param(params, "conv2d56.weight")->values[0] = 20.0f;
  testing::find_param(params, "conv2d56.bias")->values.assign(6, -10.0f);
  testing::find_param(params, "conv2d63.bias")->values.assign(2, -10.0f);
  auto& w = testing::find_param(params, "conv2d55.weight")->values;
  w[2 * 256] = w[3 * 256] = size_gain;  // size = size_bias + size_gain · v
  auto& r = testing::find_param(params, "conv2d55.bias")->values;
  r[2] = r[3] = size_bias;
  r[4] = k.k0x;
  r[5] = k.k0y;
  r[8] = k.k2x;
  r[9] = k.k2y;
  return testing::pack_of(params);
}

struct LandmarkPoint {
  float x, y;
};
// In the 224 input: centre, 40 right, 80 up, the top-left corner, far right (clamped).
constexpr LandmarkPoint kPoints[5] = {{112, 112}, {152, 112}, {112, 32}, {0, 0}, {448, 112}};

std::vector<std::uint8_t> landmark_pack(float presence_bias, float handedness_bias) {
  auto params = hand_landmark_full::build_model().params;
  auto& lm = testing::find_param(params, "constant96")->values;
  for (int i = 0; i < 21; ++i) {
    const LandmarkPoint p = i < 5 ? kPoints[i] : LandmarkPoint{112, 112};
    lm[3 * i] = p.x;
    lm[3 * i + 1] = p.y;
    lm[3 * i + 2] = 0.5f * i - 3.0f;
  }
  testing::find_param(params, "constant86")->values[0] = presence_bias;
  testing::find_param(params, "constant91")->values[0] = handedness_bias;
  return testing::pack_of(params);
}

Mat black(std::int32_t cols, std::int32_t rows) {
  Mat m;
  m.rows = rows;
  m.cols = cols;
  m.channels = 3;
  m.step = static_cast<std::size_t>(cols) * 3;
  m.data.assign(m.step * static_cast<std::size_t>(rows), 0);
  return m;
}

void fill(Mat& m, int x0, int y0, int x1, int y1, std::uint8_t v) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) m.data[static_cast<std::size_t>(y) * m.step + static_cast<std::size_t>(x) * 3 + c] = v;
}

class Detector : public ::testing::Test {
 protected:
  void build(Keypoints k = kUpright, float presence_bias = 10.0f, float handedness_bias = 2.0f,
             HandDetectorConfig config = {0.5, 2, 0.65, 1.0f, 0.0f}, float size_gain = 0.0f, float size_bias = kPalm) {
    palm_bytes = palm_pack(k, size_gain, size_bias);
    landmark_bytes = landmark_pack(presence_bias, handedness_bias);
    auto d = new_hand_detector_from_packs(config, palm_bytes, landmark_bytes);
    ASSERT_TRUE(d) << d.error().to_string();
    detector.emplace(std::move(*d));
  }
  std::vector<DetectedHand> detect(const Mat& frame) {
    auto hands = detect_hands(*detector, frame);
    EXPECT_TRUE(hands) << hands.error().to_string();
    return hands ? *hands : std::vector<DetectedHand>{};
  }
  std::vector<std::uint8_t> palm_bytes, landmark_bytes;
  std::optional<HandDetector> detector;
};

TEST_F(Detector, UprightHandMapsLandmarksBackThroughItsRegion) {
  build();
  Mat frame = black(192, 192);
  fill(frame, 80, 80, 96, 96, 255);  // cell (5, 5) of the 12 × 12 map
  const auto hands = detect(frame);
  ASSERT_EQ(hands.size(), 1u);
  const auto& h = hands[0];
  const double cx = 88, cy = 88 - kPalm / 2.0;  // anchor centre, moved half a palm up
  EXPECT_NEAR(*h.rotation, 0.0, 1e-9);
  EXPECT_NEAR(*h.center_x, cx, 1e-3);
  EXPECT_NEAR(*h.center_y, cy, 1e-3);
  EXPECT_NEAR(*h.size, 56, 1e-3);
  EXPECT_NEAR(h.score, 1 / (1 + std::exp(-10.0)), 1e-6);
  EXPECT_EQ(h.image_width, 192);
  EXPECT_EQ(h.image_height, 192);
  EXPECT_EQ(h.handedness, true);
  EXPECT_NEAR(h.bbox[0], cx - 28, 1e-3);
  EXPECT_NEAR(h.bbox[3], cy + 28, 1e-3);
  ASSERT_EQ(h.landmarks.size(), 21u);
  // Crop 56 → letterbox 224: 4 input pixels per crop pixel, no padding.
  const double want[5][2] = {{cx, cy}, {cx + 10, cy}, {cx, cy - 20}, {cx - 28, cy - 28}, {cx + 28, cy}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(h.landmarks[i].id, static_cast<std::uint64_t>(i));
    EXPECT_NEAR(h.landmarks[i].x, want[i][0], 1e-3) << i;
    EXPECT_NEAR(h.landmarks[i].y, want[i][1], 1e-3) << i;
  }
  EXPECT_EQ(h.landmarks[7].z, 0.5);
  const double presence = 1 / (1 + std::exp(-(1 / (1 + std::exp(-10.0)))));  // the logistic twice
  EXPECT_NEAR(h.landmarks[20].visibility, presence, 1e-6);
  // The crop shows the frame around the region: the white square sits at
  // crop (20..35, 29.7..44.7).
  const Mat& crop = detector->crop_frame;
  ASSERT_EQ(crop.cols, 56);
  EXPECT_EQ(crop.data[(37 * 56 + 27) * 3], 255);
  EXPECT_EQ(crop.data[(10 * 56 + 27) * 3], 0);
}

TEST_F(Detector, SidewaysHandTurnsTheMapping) {
  build(kSideways);
  Mat frame = black(192, 192);
  fill(frame, 80, 80, 96, 96, 255);
  const auto hands = detect(frame);
  ASSERT_EQ(hands.size(), 1u);
  const auto& h = hands[0];
  const double cx = 88 + kPalm / 2.0, cy = 88;  // moved half a palm to the right
  EXPECT_NEAR(*h.rotation, pi / 2, 1e-9);
  EXPECT_NEAR(*h.center_x, cx, 1e-3);
  EXPECT_NEAR(*h.center_y, cy, 1e-3);
  // Turned a quarter: crop x runs down the frame, crop y runs to the left.
  EXPECT_NEAR(h.landmarks[1].x, cx, 1e-3);
  EXPECT_NEAR(h.landmarks[1].y, cy + 10, 1e-3);
  EXPECT_NEAR(h.landmarks[2].x, cx + 20, 1e-3);
  EXPECT_NEAR(h.landmarks[2].y, cy, 1e-3);
}

TEST_F(Detector, LetterboxedFrameIsMappedBackToFramePixels) {
  build();
  Mat frame = black(384, 192);  // L = 384: the letterbox halves it and pads 48 rows above and below
  fill(frame, 160, 64, 192, 96, 255);  // letterbox rows 80..95, columns 80..95: cell (5, 5)
  const auto hands = detect(frame);
  ASSERT_EQ(hands.size(), 1u);
  const auto& h = hands[0];
  // In frame pixels the palm is twice as large and the padding is (384 − 192) / 2 = 96.
  const double cx = 176, cy = 176 - kPalm - 96;
  EXPECT_NEAR(*h.center_x, cx, 1e-3);
  EXPECT_NEAR(*h.center_y, cy, 1e-3);
  EXPECT_NEAR(*h.size, 112, 1e-3);
  EXPECT_NEAR(h.landmarks[1].x, cx + 20, 1e-3);  // crop 112 → 224: 2 input pixels per crop pixel
  EXPECT_NEAR(h.landmarks[2].y, cy - 40, 1e-3);
}

TEST_F(Detector, HandAtTheBorderIsClamped) {
  build();
  Mat frame = black(192, 192);
  fill(frame, 0, 0, 16, 16, 255);
  const auto hands = detect(frame);
  ASSERT_EQ(hands.size(), 1u);
  EXPECT_EQ(hands[0].bbox[0], 0.0);
  EXPECT_EQ(hands[0].bbox[1], 0.0);
  EXPECT_EQ(hands[0].landmarks[3].x, 0.0);
  EXPECT_EQ(hands[0].landmarks[3].y, 0.0);
  EXPECT_NEAR(*hands[0].center_y, 8 - kPalm / 2.0, 1e-3);  // the centre itself is not clamped
}

TEST_F(Detector, NothingAboveTheThresholdRunsNoLandmarks) {
  build();
  EXPECT_TRUE(detect(black(320, 240)).empty());
  EXPECT_EQ(detector->landmark.passes, 0u);
  Mat dim = black(192, 192);
  fill(dim, 80, 80, 96, 96, 128);  // v = 0.502: logit 0.04, score just above 0.5
  detector->palm.palm_score_threshold = 1 / (1 + std::exp(-(20 * (128 / 255.0) - 10))) + 1e-3;
  EXPECT_TRUE(detect(dim).empty());
}

TEST_F(Detector, BestRegionsFirstAndMaxHandsCountsDroppedRegions) {
  build();
  Mat frame = black(192, 192);
  fill(frame, 144, 32, 160, 48, 204);  // cell (2, 9), v = 0.8: logit 6
  fill(frame, 80, 80, 96, 96, 255);    // cell (5, 5), logit 10
  auto hands = detect(frame);
  ASSERT_EQ(hands.size(), 2u);
  EXPECT_NEAR(*hands[0].center_x, 88, 1e-3);
  EXPECT_NEAR(*hands[1].center_x, 152, 1e-3);
  EXPECT_GT(hands[0].score, hands[1].score);

  update_thresholds(*detector, 0.5, 1, 0.65);
  const auto before = detector->landmark.passes;
  hands = detect(frame);
  ASSERT_EQ(hands.size(), 1u);
  EXPECT_NEAR(*hands[0].center_x, 88, 1e-3);
  EXPECT_EQ(detector->landmark.passes, before + 1);

  // A presence threshold above the logistic's ceiling drops every hand, and
  // the dropped regions still use up max_hands.
  update_thresholds(*detector, 0.5, 2, 0.7310585787);
  EXPECT_TRUE(detect(frame).empty());
  EXPECT_EQ(detector->landmark.passes, before + 3);
}

TEST_F(Detector, PresenceEqualToTheThresholdPasses) {
  build();
  Mat frame = black(192, 192);
  fill(frame, 80, 80, 96, 96, 255);
  const double presence = detect(frame).at(0).landmarks[0].visibility;
  update_thresholds(*detector, 0.5, 2, presence);
  EXPECT_EQ(detect(frame).size(), 1u);
  update_thresholds(*detector, 0.5, 2, std::nextafter(presence, 1.0));
  EXPECT_TRUE(detect(frame).empty());
}

TEST_F(Detector, HandednessFollowsTheNetworkOutput) {
  build(kUpright, 10.0f, -2.0f);
  Mat frame = black(192, 192);
  fill(frame, 80, 80, 96, 96, 255);
  EXPECT_EQ(detect(frame).at(0).handedness, false);
}

TEST_F(Detector, RegionTooLargeToCutIsDroppedAndOthersStay) {
  // The palm size grows as the cell gets darker: 19.3 px at v = 1, about a
  // million at v = 0.8 — a region far larger than the frame.
  const float gain = (kPalm - 1.0e6f) / 0.2f;
  build(kUpright, 10.0f, 2.0f, {0.5, 2, 0.65, 1.0f, 0.0f}, gain, kPalm - gain);
  Mat frame = black(192, 192);
  fill(frame, 144, 32, 160, 48, 204);
  fill(frame, 80, 80, 96, 96, 255);
  const auto hands = detect(frame);
  ASSERT_EQ(hands.size(), 1u);
  EXPECT_NEAR(*hands[0].center_x, 88, 1e-2);
}

TEST_F(Detector, OwnBrightnessStepNeverChangesTheCallersFrame) {
  build(kUpright, 10.0f, 2.0f, {0.5, 2, 0.65, 2.0f, 0.0f});
  Mat frame = black(192, 192);
  fill(frame, 80, 80, 96, 96, 128);  // doubled to 255 by the detector only
  const auto copy = frame.data;
  EXPECT_EQ(detect(frame).size(), 1u);
  EXPECT_EQ(frame.data, copy);
}

TEST_F(Detector, UnusableFrameFailsThePalmPass) {
  build();
  auto r = detect_hands(*detector, Mat{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "resize: invalid dimensions");
}

TEST(DetectorConstruction, BrokenPackIsReportedNotFatal) {
  auto params = model::hand_detection::build_model().params;
  params.pop_back();  // conv2d63.bias
  const auto bad = testing::pack_of(params);
  const auto good = landmark_pack(0, 0);
  auto d = new_hand_detector_from_packs({}, bad, good);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().to_string(), "embedded weight pack failed to load: missing tensors: conv2d63.bias");
  const std::vector<std::uint8_t> nine(9, 0);
  d = new_hand_detector_from_packs({}, palm_pack(kUpright), nine);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().kind, HandDetectionError::Kind::Message);
}

}  // namespace
}  // namespace kx::hand_detection
