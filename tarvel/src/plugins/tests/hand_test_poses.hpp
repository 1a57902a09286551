#pragma once
// Small synthetic hands for the hand-tracking tests: 21 landmarks placed by
// hand in a 640 × 480 camera frame (y down), palm width 100 pixels
// (landmark 5 at (250, 300), 17 at (350, 300)), wrist at (300, 450).

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "hand_detection/detector.hpp"

namespace tarvel::plugins::testing {

using kx::hand_detection::DetectedHand;
using kx::hand_detection::HandLandmark;

using Points = std::array<std::pair<double, double>, 21>;

inline DetectedHand hand_of(const Points& p, std::optional<bool> handedness = true) {
  DetectedHand h;
  for (std::uint64_t id = 0; id < p.size(); ++id) h.landmarks.push_back(HandLandmark{id, p[id].first, p[id].second, 0.0, 0.9});
  h.handedness = handedness;
  h.score = 0.9;
  h.image_width = 640;
  h.image_height = 480;
  return h;
}

/// All five fingers stretched upward.
inline DetectedHand open_hand() {
  return hand_of({{{300, 450},
                   {240, 420}, {210, 390}, {190, 360}, {170, 330},
                   {250, 300}, {245, 250}, {242, 220}, {240, 190},
                   {285, 295}, {285, 240}, {285, 205}, {285, 175},
                   {320, 298}, {322, 245}, {324, 212}, {326, 185},
                   {350, 300}, {355, 260}, {358, 235}, {360, 210}}});
}

/// Four fingers curled onto their middle joints, the thumb tip at the index
/// base (and within pinch distance of the index tip).
inline DetectedHand fist() {
  return hand_of({{{300, 450},
                   {260, 430}, {250, 400}, {262, 360}, {270, 330},
                   {250, 300}, {250, 340}, {252, 352}, {255, 360},
                   {285, 295}, {285, 340}, {286, 352}, {288, 362},
                   {320, 298}, {320, 340}, {321, 352}, {322, 362},
                   {350, 300}, {350, 340}, {349, 352}, {348, 360}}});
}

/// Four fingers folded, the thumb stretched up and clear of them.
inline DetectedHand thumbs_up() {
  return hand_of({{{300, 450},
                   {260, 430}, {240, 400}, {222, 310}, {215, 240},
                   {250, 300}, {252, 330}, {254, 336}, {255, 340},
                   {285, 295}, {286, 330}, {287, 336}, {288, 340},
                   {320, 298}, {321, 330}, {321, 336}, {322, 340},
                   {350, 300}, {349, 330}, {348, 334}, {348, 338}}});
}

/// The open hand with the thumb tip on the index tip.
inline DetectedHand pinch() {
  DetectedHand h = open_hand();
  h.landmarks[3].x = 220, h.landmarks[3].y = 260;
  h.landmarks[4].x = 235, h.landmarks[4].y = 200;
  return h;
}

/// The open hand with the thumb tip between the index and middle tips,
/// which stand 30 pixels apart.
inline DetectedHand three_finger_pinch() {
  DetectedHand h = open_hand();
  h.landmarks[8].x = 250, h.landmarks[8].y = 200;
  h.landmarks[12].x = 280, h.landmarks[12].y = 200;
  h.landmarks[4].x = 265, h.landmarks[4].y = 205;
  return h;
}

/// Index and middle finger up, ring and little finger folded, the thumb
/// across the palm.
inline DetectedHand victory() {
  DetectedHand h = open_hand();
  h.landmarks[2].x = 250, h.landmarks[2].y = 410;
  h.landmarks[3].x = 270, h.landmarks[3].y = 380;
  h.landmarks[4].x = 300, h.landmarks[4].y = 360;
  h.landmarks[15].x = 322, h.landmarks[15].y = 320;
  h.landmarks[16].x = 322, h.landmarks[16].y = 335;
  h.landmarks[19].x = 349, h.landmarks[19].y = 320;
  h.landmarks[20].x = 348, h.landmarks[20].y = 335;
  return h;
}

/// Every landmark moved by (dx, dy).
inline DetectedHand moved(DetectedHand h, double dx, double dy) {
  for (auto& l : h.landmarks) l.x += dx, l.y += dy;
  return h;
}

/// Every coordinate (x, y and z) scaled about the origin.
inline DetectedHand scaled(DetectedHand h, double factor) {
  for (auto& l : h.landmarks) l.x *= factor, l.y *= factor, l.z *= factor;
  return h;
}

/// Turned half around the frame's centre (fingertips down).
inline DetectedHand upside_down(DetectedHand h) {
  for (auto& l : h.landmarks) l.x = 640 - l.x, l.y = 480 - l.y;
  return h;
}

}  // namespace tarvel::plugins::testing
