// The stabilizer on tiny hands: matching by wrist distance and handedness,
// smoothing, the 0.2 s lifetime and the fingerprint of repeated outputs.

#include "plugins/hand_tracking_stabilizer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tarvel::plugins {
namespace {

using kx::hand_detection::DetectedHand;
using kx::hand_detection::HandLandmark;

/// A hand with only a wrist (landmark 0) at (x, y), and a tag in `score`.
DetectedHand wrist_at(double x, double y, std::optional<bool> handedness = std::nullopt, double tag = 0.5) {
  DetectedHand h;
  h.landmarks.push_back(HandLandmark{0, x, y, 0.0, 0.9});
  h.handedness = handedness;
  h.score = tag;
  return h;
}

HandResults results(std::vector<DetectedHand> hands, std::uint32_t w = 640, std::uint32_t h = 480) {
  return HandResults{std::move(hands), w, h};
}

std::vector<double> tags(const HandResults& r) {
  std::vector<double> out;
  for (const auto& h : r.hands) out.push_back(h.score);
  return out;
}

double wrist_x(const DetectedHand& h) { return h.landmarks.at(0).x; }

TEST(SipHash13, KnownValue) {
  // The reference vector for the empty message under the key 00 01 .. 0f.
  EXPECT_EQ(siphash13({}, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull), 0xabac0158050fc4dcull);
}

TEST(Fingerprint, WristBinsHandednessAndFrameSize) {
  const auto base = detection_fingerprint(results({wrist_at(100.0, 200.0, true)}));
  struct Case {
    const char* what;
    HandResults input;
    bool same;
  };
  const Case cases[] = {
      {"same values", results({wrist_at(100.0, 200.0, true)}), true},
      {"within the 0.1 px bin", results({wrist_at(100.05, 200.09, true)}), true},
      {"landmarks other than the wrist do not count",
       [] {
         auto h = wrist_at(100.0, 200.0, true);
         h.landmarks.push_back(HandLandmark{8, 1, 2, 3, 4});
         return results({h});
       }(),
       true},
      {"next bin", results({wrist_at(100.1, 200.0, true)}), false},
      {"other handedness", results({wrist_at(100.0, 200.0, false)}), false},
      {"unknown handedness", results({wrist_at(100.0, 200.0)}), false},
      {"frame size only", results({wrist_at(100.0, 200.0, true)}, 640, 481), false},
      {"no hands", results({}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(detection_fingerprint(c.input) == base, c.same) << c.what;
}

TEST(Stabilizer, RepeatedOutputMergesOnceAndHandsLeaveAfterTwoTenths) {
  HandTrackingStabilizer s;
  const auto input = results({wrist_at(100, 100, true, 0.1)});
  EXPECT_EQ(s.stabilize(input, 0.0f).hands.size(), 1u);
  // The same output again and again: no second track, no smoothing step.
  for (float t : {0.05f, 0.1f, 0.2f}) {
    const auto out = s.stabilize(input, t);
    ASSERT_EQ(out.hands.size(), 1u) << t;
    EXPECT_EQ(wrist_x(out.hands[0]), 100.0);
    EXPECT_EQ(out.frame_width, 640u);
  }
  EXPECT_TRUE(s.stabilize(input, 0.21f).hands.empty());
  EXPECT_TRUE(s.tracks().empty());
}

TEST(Stabilizer, MatchDistanceIsInclusiveAt140Pixels) {
  struct Case {
    double dx;
    bool matched;
  };
  for (const Case c : {Case{139.0, true}, Case{140.0, true}, Case{140.01, false}}) {
    HandTrackingStabilizer s;
    s.stabilize(results({wrist_at(100, 100, true, 0.1)}), 0.0f);
    const auto out = s.stabilize(results({wrist_at(100 + c.dx, 100, true, 0.2)}), 0.01f);
    // A match merges into the one track; otherwise the old track stays and a
    // new one follows it.
    EXPECT_EQ(out.hands.size(), c.matched ? 1u : 2u) << c.dx;
    EXPECT_EQ(tags(out).back(), 0.2) << c.dx;
  }
}

TEST(Stabilizer, CostAddsHandednessPenaltyAndTiesKeepTheEarlierTrack) {
  // Two tracks: A (tag .1) and B (tag .2); one detection (tag .9). The
  // detection's merged values land in the track it took, which then holds
  // tag .9.
  struct Case {
    const char* what;
    DetectedHand a, b, detection;
    std::size_t taken;  // index of the track that takes the detection
  };
  const Case cases[] = {
      {"other handedness at 30 (cost 70) loses to same at 50 (cost 50)", wrist_at(130, 100, false, 0.1),
       wrist_at(150, 100, true, 0.2), wrist_at(100, 100, true, 0.9), 1},
      {"equal cost: the earlier track", wrist_at(120, 100, true, 0.1), wrist_at(80, 100, true, 0.2),
       wrist_at(100, 100, true, 0.9), 0},
      {"unknown detection handedness: 10 for both, the distance decides", wrist_at(125, 100, false, 0.1),
       wrist_at(80, 100, true, 0.2), wrist_at(100, 100, std::nullopt, 0.9), 1},
      {"unknown track handedness costs 10, other costs 40", wrist_at(125, 100, std::nullopt, 0.1),
       wrist_at(110, 100, false, 0.2), wrist_at(100, 100, true, 0.9), 0},
  };
  for (const Case& c : cases) {
    HandTrackingStabilizer s;
    s.stabilize(results({c.a, c.b}), 0.0f);
    const auto out = s.stabilize(results({c.detection}), 0.05f);
    ASSERT_EQ(out.hands.size(), 2u) << c.what;
    EXPECT_EQ(out.hands[c.taken].score, 0.9) << c.what;
    EXPECT_NE(out.hands[1 - c.taken].score, 0.9) << c.what;
  }
}

TEST(Stabilizer, GreedyInDetectionOrder) {
  HandTrackingStabilizer s;
  s.stabilize(results({wrist_at(100, 100, true, 0.1)}), 0.0f);
  // Both detections are near the one track; the first in the list takes it
  // and the second starts a new track, appended.
  const auto out = s.stabilize(results({wrist_at(130, 100, true, 0.7), wrist_at(101, 100, true, 0.8)}), 0.01f);
  EXPECT_EQ(tags(out), (std::vector<double>{0.7, 0.8}));
  EXPECT_DOUBLE_EQ(wrist_x(out.hands[0]), 0.45 * 130 + 0.55 * 100);
  EXPECT_EQ(wrist_x(out.hands[1]), 101.0);
}

TEST(Stabilizer, MergeSmoothsSharedLandmarksKeepsOwnAndAppendsNew) {
  HandTrackingStabilizer s;
  DetectedHand first = wrist_at(100, 100, true, 0.1);
  first.landmarks.push_back(HandLandmark{4, 100, 50, 1.0, 0.6});
  first.landmarks.push_back(HandLandmark{8, 7, 7, 7, 7});
  s.stabilize(results({first}), 0.0f);

  DetectedHand second = wrist_at(110, 100, false, 0.9);
  second.landmarks.push_back(HandLandmark{4, 110, 60, 2.0, 0.8});
  second.landmarks.push_back(HandLandmark{12, 5, 6, 7, 8});
  second.bbox[2] = 321;
  second.image_width = 1280;
  const auto out = s.stabilize(results({second}), 0.1f);
  ASSERT_EQ(out.hands.size(), 1u);
  const auto& h = out.hands[0];
  ASSERT_EQ(h.landmarks.size(), 4u);
  EXPECT_DOUBLE_EQ(h.landmarks[0].x, 104.5);
  EXPECT_DOUBLE_EQ(h.landmarks[1].x, 104.5);
  EXPECT_DOUBLE_EQ(h.landmarks[1].y, 54.5);
  EXPECT_DOUBLE_EQ(h.landmarks[1].z, 1.45);
  EXPECT_DOUBLE_EQ(h.landmarks[1].visibility, 0.69);
  EXPECT_EQ(h.landmarks[2].id, 8u);  // no counterpart: unchanged
  EXPECT_EQ(h.landmarks[2].x, 7.0);
  EXPECT_EQ(h.landmarks[3].id, 12u);  // new id: appended as detected
  EXPECT_EQ(h.landmarks[3].x, 5.0);
  // The record's other values come from the detection.
  EXPECT_EQ(h.handedness, std::optional<bool>(false));
  EXPECT_EQ(h.score, 0.9);
  EXPECT_EQ(h.bbox[2], 321.0);
  EXPECT_EQ(h.image_width, 1280);
  EXPECT_EQ(s.tracks()[0].last_seen, 0.1f);
}

TEST(Stabilizer, EmptyOutputIsNewOnceAndTracksAgeOut) {
  HandTrackingStabilizer s;
  s.stabilize(results({wrist_at(100, 100, true, 0.1)}), 0.0f);
  const auto fingerprint = s.last_fingerprint();
  EXPECT_EQ(s.stabilize(results({}), 0.1f).hands.size(), 1u);
  EXPECT_NE(s.last_fingerprint(), fingerprint);
  EXPECT_EQ(s.stabilize(results({}), 0.2f).hands.size(), 1u);
  EXPECT_TRUE(s.stabilize(results({}), 0.25f).hands.empty());
}

TEST(Stabilizer, MissedHandStaysUntilOlderThanTwoTenthsWhileOthersUpdate) {
  HandTrackingStabilizer s;
  s.stabilize(results({wrist_at(100, 100, true, 0.1), wrist_at(400, 100, false, 0.2)}), 0.0f);
  // Only the second hand is seen from now on; each output differs a little.
  EXPECT_EQ(tags(s.stabilize(results({wrist_at(401, 100, false, 0.2)}), 0.1f)), (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(tags(s.stabilize(results({wrist_at(402, 100, false, 0.2)}), 0.2f)), (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(tags(s.stabilize(results({wrist_at(403, 100, false, 0.2)}), 0.3f)), (std::vector<double>{0.2}));
}

TEST(Stabilizer, HandsWithoutWristNeverMatch) {
  HandTrackingStabilizer s;
  DetectedHand no_wrist;
  no_wrist.landmarks.push_back(HandLandmark{8, 10, 10, 0, 1});
  s.stabilize(results({no_wrist}), 0.0f);
  // A new output: the wristless detection starts another track.
  const auto out = s.stabilize(results({no_wrist}, 320, 240), 0.1f);
  EXPECT_EQ(out.hands.size(), 2u);
  EXPECT_EQ(out.frame_width, 320u);
  // And a wristed detection cannot take a wristless track.
  const auto later = s.stabilize(results({wrist_at(10, 10, true, 0.9)}), 0.15f);
  EXPECT_EQ(tags(later).size(), 3u);
}

}  // namespace
}  // namespace tarvel::plugins
