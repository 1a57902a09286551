// The detector with the embedded packs converted from the trained models.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <stb/stb_image.h>

#include "hand_detection/detector.hpp"

namespace kx::hand_detection {
namespace {

Mat gray(std::int32_t cols, std::int32_t rows, std::uint8_t v) {
  Mat m;
  m.rows = rows;
  m.cols = cols;
  m.channels = 3;
  m.step = static_cast<std::size_t>(cols) * 3;
  m.data.assign(m.step * static_cast<std::size_t>(rows), v);
  return m;
}

bool all_finite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

class RealWeights : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto d = new_hand_detector({0.65, 2, 0.65, 1.0f, 0.0f});
    ASSERT_TRUE(d) << d.error().to_string();
    detector = new HandDetector(std::move(*d));
  }
  static void TearDownTestSuite() {
    delete detector;
    detector = nullptr;
  }
  static HandDetector* detector;
};
HandDetector* RealWeights::detector = nullptr;

TEST_F(RealWeights, LandmarkNetworkOnZerosIsFiniteWithProbabilities) {
  auto& lm = detector->landmark;
  std::vector<float> zeros(224 * 224 * 3, 0.0f);
  const std::span<float> outputs[4] = {lm.landmarks, lm.presence, lm.handedness, lm.second_points};
  ASSERT_TRUE(run_network(lm.network, {1, 224, 224, 3}, zeros, outputs));
  EXPECT_TRUE(all_finite(lm.landmarks));
  EXPECT_TRUE(all_finite(lm.second_points));
  for (float p : {lm.presence[0], lm.handedness[0]}) {
    EXPECT_GT(p, 0.0f);
    EXPECT_LT(p, 1.0f);
  }
}

TEST_F(RealWeights, UniformFrameHasNoHand) {
  for (std::uint8_t v : {0, 128, 255}) {
    auto hands = detect_hands(*detector, gray(1280, 720, v));
    ASSERT_TRUE(hands);
    EXPECT_TRUE(hands->empty()) << int(v);
    EXPECT_TRUE(all_finite(detector->palm.regressors));
    EXPECT_TRUE(all_finite(detector->palm.scores));
  }
}

TEST_F(RealWeights, SameFrameGivesTheSameOutputs) {
  Mat noise = gray(640, 480, 0);
  std::mt19937 rng(9);
  for (auto& b : noise.data) b = static_cast<std::uint8_t>(rng());
  ASSERT_TRUE(detect_hands(*detector, noise));
  const auto regressors = detector->palm.regressors;
  const auto scores = detector->palm.scores;
  ASSERT_TRUE(detect_hands(*detector, gray(320, 240, 60)));  // something else in between
  ASSERT_TRUE(detect_hands(*detector, noise));
  EXPECT_EQ(detector->palm.regressors, regressors);
  EXPECT_EQ(detector->palm.scores, scores);
}

TEST_F(RealWeights, RaisedHandIsFoundWithItsLandmarksOnIt) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(KX_HAND_TESTDATA "/raised_hand_noto.png", &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  // Drawn 220 × 220 (nearest neighbour) at (200, 120) over a light gray 640 × 480 frame;
  // the palm score is above 0.9 there and stays above 0.78 wherever the drawing is moved.
  constexpr int kSide = 220, kLeft = 200, kTop = 120;
  Mat frame = gray(640, 480, 200);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const unsigned char* p = px + ((y * h / kSide) * w + x * w / kSide) * 4;
      const float a = p[3] / 255.0f;
      for (int c = 0; c < 3; ++c) {
        auto& d = frame.data[(static_cast<std::size_t>(kTop + y) * 640 + kLeft + x) * 3 + (2 - c)];
        d = static_cast<std::uint8_t>(p[c] * a + d * (1 - a) + 0.5f);
      }
    }
  }
  stbi_image_free(px);

  auto hands = detect_hands(*detector, frame);
  ASSERT_TRUE(hands);
  ASSERT_EQ(hands->size(), 1u) << "best palm score "
                               << palm_score(*std::max_element(detector->palm.scores.begin(), detector->palm.scores.end()));
  const auto& hand = (*hands)[0];
  EXPECT_GT(hand.score, 0.85);
  EXPECT_GE(hand.landmarks[0].visibility, 0.65);
  EXPECT_NEAR(*hand.rotation, 0.0, 0.5);  // fingers up
  for (const auto& lm : hand.landmarks) {
    EXPECT_GT(lm.x, kLeft) << lm.id;
    EXPECT_LT(lm.x, kLeft + kSide) << lm.id;
    EXPECT_GT(lm.y, kTop) << lm.id;
    EXPECT_LT(lm.y, kTop + kSide) << lm.id;
  }
  // Wrist at the bottom, middle fingertip at the top, thumb tip and little
  // fingertip on either side of the middle finger.
  const auto& wrist = hand.landmarks[0];
  const auto& middle_tip = hand.landmarks[12];
  EXPECT_GT(wrist.y, kTop + 0.7 * kSide);
  EXPECT_LT(middle_tip.y, kTop + 0.3 * kSide);
  const double thumb_x = hand.landmarks[4].x, little_x = hand.landmarks[20].x, middle_x = middle_tip.x;
  EXPECT_TRUE((thumb_x < middle_x && middle_x < little_x) || (little_x < middle_x && middle_x < thumb_x));
}

}  // namespace
}  // namespace kx::hand_detection
