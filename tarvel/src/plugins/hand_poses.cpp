#include "plugins/hand_poses.hpp"

#include <cmath>
#include <limits>

namespace tarvel::plugins {
namespace {

using kx::hand_detection::HandLandmark;

constexpr double kDegeneratePalm = std::numeric_limits<double>::epsilon();

const HandLandmark* find(const DetectedHand& hand, std::uint64_t id) {
  for (const HandLandmark& l : hand.landmarks)
    if (l.id == id) return &l;
  return nullptr;
}

double spatial(const HandLandmark& a, const HandLandmark& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double planar(const HandLandmark& a, const HandLandmark& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

using Measure = double (*)(const HandLandmark&, const HandLandmark&);

/// The palm width (5 to 17) in a measure; none when a landmark is missing,
/// the hand is empty or the width is degenerate.
std::optional<double> palm_width(const DetectedHand& hand, Measure measure) {
  if (hand.landmarks.empty()) return std::nullopt;
  const HandLandmark* a = find(hand, 5);
  const HandLandmark* b = find(hand, 17);
  if (a == nullptr || b == nullptr) return std::nullopt;
  const double w = measure(*a, *b);
  if (!(w > kDegeneratePalm)) return std::nullopt;
  return w;
}

/// A finger (tip, base) folded, planar: the tip near its base, or not much
/// farther from the wrist than the base. A missing landmark is not folded.
bool finger_folded(const DetectedHand& hand, std::uint64_t tip, std::uint64_t base, double b) {
  const HandLandmark* t = find(hand, tip);
  const HandLandmark* m = find(hand, base);
  const HandLandmark* w = find(hand, 0);
  if (t == nullptr || m == nullptr || w == nullptr) return false;
  if (planar(*t, *m) <= 0.95 * b) return true;
  return planar(*t, *w) <= 1.25 * planar(*m, *w);
}

}  // namespace

bool is_fist_gesture(const DetectedHand& hand) {
  const auto b = palm_width(hand, spatial);
  if (!b) return false;
  const HandLandmark* wrist = find(hand, 0);
  if (wrist == nullptr) return false;
  constexpr std::uint64_t kFingers[4][2] = {{8, 6}, {12, 10}, {16, 14}, {20, 18}};
  for (const auto& [tip_id, joint_id] : kFingers) {
    const HandLandmark* tip = find(hand, tip_id);
    const HandLandmark* joint = find(hand, joint_id);
    if (tip == nullptr || joint == nullptr) return false;
    if (!(spatial(*tip, *joint) <= 0.45 * *b) || !(spatial(*tip, *wrist) <= 1.1 * *b)) return false;
  }
  const HandLandmark* thumb = find(hand, 4);
  const HandLandmark* index_base = find(hand, 5);
  return thumb != nullptr && index_base != nullptr && spatial(*thumb, *index_base) <= 0.55 * *b;
}

bool is_three_finger_pinch(const DetectedHand& hand) {
  if (hand.landmarks.empty() || is_fist_gesture(hand)) return false;
  const auto b = palm_width(hand, spatial);
  if (!b) return false;
  const HandLandmark* thumb = find(hand, 4);
  const HandLandmark* index = find(hand, 8);
  const HandLandmark* middle = find(hand, 12);
  if (thumb == nullptr || index == nullptr || middle == nullptr) return false;
  if (!(spatial(*thumb, *index) <= 0.38 * *b) || !(spatial(*thumb, *middle) <= 0.38 * *b)) return false;
  return spatial(*index, *middle) / *b >= 0.22;
}

bool is_pinch_gesture(const DetectedHand& hand) {
  if (is_three_finger_pinch(hand)) return false;
  if (hand.landmarks.empty() || is_fist_gesture(hand)) return false;
  const auto b = palm_width(hand, spatial);
  if (!b) return false;
  const HandLandmark* thumb = find(hand, 4);
  const HandLandmark* index = find(hand, 8);
  if (thumb == nullptr || index == nullptr) return false;
  return spatial(*thumb, *index) <= 0.38 * *b;
}

bool is_finger_extended(const DetectedHand& hand, std::uint64_t tip, std::uint64_t base, double palm_width) {
  const HandLandmark* t = find(hand, tip);
  const HandLandmark* m = find(hand, base);
  const HandLandmark* w = find(hand, 0);
  if (t == nullptr || m == nullptr || w == nullptr) return false;
  if (!(planar(*t, *m) > 0.55 * palm_width)) return false;
  return planar(*t, *w) > 1.12 * planar(*m, *w);
}

bool is_thumbs_up_gesture(const DetectedHand& hand) {
  const auto b = palm_width(hand, planar);
  if (!b) return false;
  constexpr std::uint64_t kFingers[4][2] = {{8, 5}, {12, 9}, {16, 13}, {20, 17}};
  for (const auto& [tip, base] : kFingers)
    if (!finger_folded(hand, tip, base, *b)) return false;
  const HandLandmark* wrist = find(hand, 0);
  const HandLandmark* tip = find(hand, 4);
  const HandLandmark* thumb_base = find(hand, 2);
  const HandLandmark* thumb_joint = find(hand, 3);
  const HandLandmark* index_base = find(hand, 5);
  const HandLandmark* middle_base = find(hand, 9);
  if (!wrist || !tip || !thumb_base || !thumb_joint || !index_base || !middle_base) return false;
  if (!(planar(*tip, *wrist) > 1.12 * planar(*thumb_base, *wrist))) return false;
  if (!(planar(*tip, *thumb_joint) > 0.18 * *b) || !(planar(*tip, *index_base) > 0.5 * *b)) return false;
  return tip->y < middle_base->y + 0.15 * *b;
}

bool is_victory_gesture(const DetectedHand& hand) {
  if (hand.landmarks.empty()) return false;
  if (is_fist_gesture(hand) || is_pinch_gesture(hand) || is_three_finger_pinch(hand)) return false;
  const auto b = palm_width(hand, planar);
  if (!b) return false;
  if (!finger_folded(hand, 16, 13, *b) || !finger_folded(hand, 20, 17, *b)) return false;
  if (!is_finger_extended(hand, 8, 5, *b) || !is_finger_extended(hand, 12, 9, *b)) return false;
  const HandLandmark* index_tip = find(hand, 8);
  const HandLandmark* index_base = find(hand, 5);
  const HandLandmark* middle_tip = find(hand, 12);
  const HandLandmark* middle_base = find(hand, 9);
  if (!index_tip || !index_base || !middle_tip || !middle_base) return false;
  return index_tip->y < index_base->y && middle_tip->y < middle_base->y;
}

std::optional<glm::vec2> pinch_point(const DetectedHand& hand) {
  if (!is_pinch_gesture(hand)) return std::nullopt;
  const HandLandmark* thumb = find(hand, 4);
  const HandLandmark* index = find(hand, 8);
  if (thumb == nullptr || index == nullptr) return std::nullopt;
  return glm::vec2(static_cast<float>((thumb->x + index->x) / 2.0), static_cast<float>((thumb->y + index->y) / 2.0));
}

std::optional<glm::vec2> index_tip_point(const DetectedHand& hand) {
  if (hand.landmarks.empty()) return std::nullopt;
  const HandLandmark* tip = find(hand, 8);
  if (tip == nullptr) return std::nullopt;
  return glm::vec2(static_cast<float>(tip->x), static_cast<float>(tip->y));
}

}  // namespace tarvel::plugins
