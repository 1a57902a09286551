// The pose predicates on synthetic hands: each pose against every
// predicate, at three sizes, the boundaries and the broken hands.

#include "plugins/hand_poses.hpp"

#include <gtest/gtest.h>

#include <string>

#include "hand_test_poses.hpp"

namespace tarvel::plugins {
namespace {

using namespace testing;

struct Verdicts {
  bool pinch, three, fist, thumbs_up, victory;
  bool operator==(const Verdicts&) const = default;
};

Verdicts judge(const DetectedHand& h) {
  return {is_pinch_gesture(h), is_three_finger_pinch(h), is_fist_gesture(h), is_thumbs_up_gesture(h),
          is_victory_gesture(h)};
}

std::string text(const Verdicts& v) {
  return "pinch " + std::to_string(v.pinch) + " three " + std::to_string(v.three) + " fist " +
         std::to_string(v.fist) + " thumbs_up " + std::to_string(v.thumbs_up) + " victory " +
         std::to_string(v.victory);
}

TEST(HandPoses, EachPoseIsItselfAndNothingElseAtAnySize) {
  struct Case {
    const char* name;
    DetectedHand hand;
    Verdicts expected;
  };
  const Case cases[] = {
      {"open hand", open_hand(), {false, false, false, false, false}},
      // The fist's thumb tip lies within pinch distance of the index tip.
      {"fist", fist(), {false, false, true, false, false}},
      {"thumbs-up", thumbs_up(), {false, false, false, true, false}},
      {"pinch", pinch(), {true, false, false, false, false}},
      {"three-finger pinch", three_finger_pinch(), {false, true, false, false, false}},
      {"victory", victory(), {false, false, false, false, true}},
      {"victory upside down", upside_down(victory()), {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    for (double factor : {1.0, 0.37, 3.0}) {
      const Verdicts got = judge(scaled(c.hand, factor));
      EXPECT_EQ(got, c.expected) << c.name << " x" << factor << ": " << text(got);
    }
  }
}

TEST(HandPoses, BrokenHandsAreNoGesture) {
  const Verdicts none{false, false, false, false, false};
  DetectedHand empty;
  EXPECT_EQ(judge(empty), none);
  EXPECT_FALSE(pinch_point(empty));
  EXPECT_FALSE(index_tip_point(empty));

  for (std::uint64_t missing : {5u, 17u}) {
    for (const DetectedHand& pose : {pinch(), fist(), thumbs_up(), victory(), three_finger_pinch()}) {
      DetectedHand h = pose;
      std::erase_if(h.landmarks, [&](const HandLandmark& l) { return l.id == missing; });
      EXPECT_EQ(judge(h), none) << "without " << missing;
      EXPECT_FALSE(pinch_point(h));
      EXPECT_TRUE(index_tip_point(h));
    }
  }
  // Palm width 0: landmarks 5 and 17 on one spot.
  for (const DetectedHand& pose : {pinch(), fist(), thumbs_up(), victory(), three_finger_pinch()}) {
    DetectedHand h = pose;
    h.landmarks[17].x = h.landmarks[5].x;
    h.landmarks[17].y = h.landmarks[5].y;
    EXPECT_EQ(judge(h), none);
  }
  // Landmarks are found by id, not by position in the list.
  DetectedHand shuffled = pinch();
  std::reverse(shuffled.landmarks.begin(), shuffled.landmarks.end());
  EXPECT_TRUE(is_pinch_gesture(shuffled));
  // Without the index tip there is no pointing point.
  DetectedHand no_tip = open_hand();
  no_tip.landmarks.erase(no_tip.landmarks.begin() + 8);
  EXPECT_FALSE(index_tip_point(no_tip));
}

TEST(HandPoses, ThresholdsAtTheirBoundaries) {
  // Thumb tip exactly 0.38 palm widths (38 px) from the index tip pinches.
  DetectedHand h = pinch();
  h.landmarks[4].x = h.landmarks[8].x - 38.0;
  h.landmarks[4].y = h.landmarks[8].y;
  EXPECT_TRUE(is_pinch_gesture(h));
  h.landmarks[4].x -= 0.01;
  EXPECT_FALSE(is_pinch_gesture(h));

  // A fingertip exactly 0.55 palm widths from its base is not extended.
  DetectedHand f = open_hand();
  f.landmarks[8].x = 250;
  f.landmarks[8].y = 300 - 55.0;
  EXPECT_FALSE(is_finger_extended(f, 8, 5, 100.0));
  f.landmarks[8].y = 300 - 56.0;
  EXPECT_TRUE(is_finger_extended(f, 8, 5, 100.0));
  EXPECT_FALSE(is_finger_extended(f, 8, 5, 102.0));  // the caller's palm width counts

  // Index and middle tips closer than 0.22 palm widths: a pinch, not a
  // three-finger pinch.
  DetectedHand t = three_finger_pinch();
  t.landmarks[8].x = 255;
  t.landmarks[12].x = 275;  // 20 px apart
  EXPECT_FALSE(is_three_finger_pinch(t));
  EXPECT_TRUE(is_pinch_gesture(t));
}

TEST(HandPoses, DepthCountsForPinchButNotForThumbsUp) {
  DetectedHand p = pinch();
  p.landmarks[4].z = 40.0;
  EXPECT_FALSE(is_pinch_gesture(p));
  DetectedHand f = fist();
  for (auto& l : f.landmarks) l.z = l.id % 2 == 0 ? 80.0 : -80.0;
  EXPECT_FALSE(is_fist_gesture(f));
  DetectedHand u = thumbs_up();
  for (auto& l : u.landmarks) l.z = l.id % 2 == 0 ? 80.0 : -80.0;
  EXPECT_TRUE(is_thumbs_up_gesture(u));
}

TEST(HandPoses, Points) {
  EXPECT_EQ(pinch_point(pinch()), glm::vec2(237.5f, 195.0f));
  EXPECT_FALSE(pinch_point(open_hand()));
  EXPECT_FALSE(pinch_point(three_finger_pinch()));
  EXPECT_EQ(index_tip_point(open_hand()), glm::vec2(240.0f, 190.0f));
  EXPECT_EQ(index_tip_point(fist()), glm::vec2(255.0f, 360.0f));
}

}  // namespace
}  // namespace tarvel::plugins
