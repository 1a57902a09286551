#pragma once
// Hand pose predicates: pinch, three-finger pinch, fist, thumbs-up, victory
// sign and an extended finger, judged on one hand's landmarks, and the two
// points the gestures aim with.
//
// Every threshold is a multiple of the palm width (landmarks 5 to 17), so
// the hand's size in the image does not matter. Pinch, three-finger pinch
// and fist measure in x, y and z; thumbs-up, victory and the extended
// finger in x and y alone (y grows downward: "above" is a smaller y). A
// missing landmark, an empty hand or a palm width of (nearly) zero makes a
// predicate false and a point getter empty.

#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>

#include "hand_detection/detector.hpp"

namespace tarvel::plugins {

using kx::hand_detection::DetectedHand;

/// Thumb tip within 0.38 palm widths of the index tip, not a fist and not a
/// three-finger pinch.
bool is_pinch_gesture(const DetectedHand& hand);
/// Thumb tip within 0.38 palm widths of both the index and the middle tip,
/// those two at least 0.22 palm widths apart; not a fist.
bool is_three_finger_pinch(const DetectedHand& hand);
/// Four fingertips curled onto their middle joints near the wrist, the
/// thumb tip at the index base.
bool is_fist_gesture(const DetectedHand& hand);
/// Four fingers folded, the thumb stretched, clear of the fist and raised
/// above the middle finger's base.
bool is_thumbs_up_gesture(const DetectedHand& hand);
/// Index and middle finger extended and raised, ring and little finger
/// folded; not a fist or a pinch.
bool is_victory_gesture(const DetectedHand& hand);
/// The finger from `base` to `tip` is stretched out, for a palm width
/// `palm_width` the caller measured.
bool is_finger_extended(const DetectedHand& hand, std::uint64_t tip, std::uint64_t base, double palm_width);

/// The midpoint of the thumb and index tips of a pinching hand (frame
/// pixels).
std::optional<glm::vec2> pinch_point(const DetectedHand& hand);
/// The index fingertip (frame pixels).
std::optional<glm::vec2> index_tip_point(const DetectedHand& hand);

}  // namespace tarvel::plugins
