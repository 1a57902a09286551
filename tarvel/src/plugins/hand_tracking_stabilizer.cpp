#include "plugins/hand_tracking_stabilizer.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace tarvel::plugins {
namespace {

using kx::hand_detection::DetectedHand;
using kx::hand_detection::HandLandmark;

const HandLandmark* landmark(const DetectedHand& hand, std::uint64_t id) {
  for (const HandLandmark& l : hand.landmarks)
    if (l.id == id) return &l;
  return nullptr;
}

/// Toward zero, saturated at the i32 range, NaN as 0.
std::int32_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

/// The penalty added to the wrist distance for a detection's and a track's
/// handedness.
float handedness_penalty(const std::optional<bool>& detection, const std::optional<bool>& track) {
  if (!detection || !track) return 10.0f;
  return *detection == *track ? 0.0f : 40.0f;
}

/// Moves the track's hand towards a matched detection.
void merge(DetectedHand& track, const DetectedHand& detection) {
  if (track.landmarks.empty()) {
    track.landmarks = detection.landmarks;
  } else {
    const std::size_t own = track.landmarks.size();
    for (std::size_t i = 0; i < own; ++i) {
      HandLandmark& l = track.landmarks[i];
      const HandLandmark* m = landmark(detection, l.id);
      if (m == nullptr) continue;
      constexpr double a = kStabilizerDetectionWeight, b = 1.0 - kStabilizerDetectionWeight;
      l.x = a * m->x + b * l.x;
      l.y = a * m->y + b * l.y;
      l.z = a * m->z + b * l.z;
      l.visibility = a * m->visibility + b * l.visibility;
    }
    for (const HandLandmark& m : detection.landmarks) {
      bool known = false;
      for (std::size_t i = 0; i < own && !known; ++i) known = track.landmarks[i].id == m.id;
      if (!known) track.landmarks.push_back(m);
    }
  }
  track.rotation = detection.rotation;
  // The region follows the detection as a whole, so the record stays one
  // consistent region.
  track.center_x = detection.center_x;
  track.center_y = detection.center_y;
  track.size = detection.size;
  for (int i = 0; i < 4; ++i) track.bbox[i] = detection.bbox[i];
  track.score = detection.score;
  track.image_width = detection.image_width;
  track.image_height = detection.image_height;
  track.handedness = detection.handedness;
}

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return std::rotl(x, b); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0, std::uint64_t k1) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    for (int j = 0; j < 8; ++j) m |= std::uint64_t{bytes[i + j]} << (8 * j);
    s.compress(m);
  }
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (std::size_t j = 0; whole + j < bytes.size(); ++j) last |= std::uint64_t{bytes[whole + j]} << (8 * j);
  s.compress(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t detection_fingerprint(const HandResults& results) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(16 + results.hands.size() * 17);
  put_le(bytes, results.frame_width, 4);
  put_le(bytes, results.frame_height, 4);
  put_le(bytes, results.hands.size(), 8);
  for (const DetectedHand& hand : results.hands) {
    if (const HandLandmark* wrist = landmark(hand, 0)) {
      put_le(bytes, static_cast<std::uint32_t>(saturating_i32(wrist->x * 10.0)), 4);
      put_le(bytes, static_cast<std::uint32_t>(saturating_i32(wrist->y * 10.0)), 4);
    }
    if (!hand.handedness) {
      put_le(bytes, 0, 8);
    } else {
      put_le(bytes, 1, 8);
      bytes.push_back(*hand.handedness ? 1 : 0);
    }
  }
  return siphash13(bytes);
}

HandResults HandTrackingStabilizer::stabilize(const HandResults& results, float now) {
  const std::uint64_t fingerprint = detection_fingerprint(results);
  const bool fresh = fingerprint != last_fingerprint_;
  if (fresh) last_fingerprint_ = fingerprint;

  std::vector<bool> track_matched(tracks_.size(), false);
  std::vector<bool> detection_matched(results.hands.size(), false);

  if (fresh) {
    for (std::size_t d = 0; d < results.hands.size(); ++d) {
      const HandLandmark* wrist = landmark(results.hands[d], 0);
      if (wrist == nullptr || tracks_.empty()) continue;
      const float dx0 = static_cast<float>(wrist->x), dy0 = static_cast<float>(wrist->y);
      std::optional<std::size_t> best;
      float best_cost = 0.0f;
      for (std::size_t t = 0; t < tracks_.size(); ++t) {
        if (track_matched[t]) continue;
        const HandLandmark* track_wrist = landmark(tracks_[t].hand, 0);
        if (track_wrist == nullptr) continue;
        const float dx = dx0 - static_cast<float>(track_wrist->x);
        const float dy = dy0 - static_cast<float>(track_wrist->y);
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (!(distance <= kStabilizerMatchDistance)) continue;
        const float cost = distance + handedness_penalty(results.hands[d].handedness, tracks_[t].hand.handedness);
        if (!best || cost < best_cost) {
          best = t;
          best_cost = cost;
        }
      }
      if (!best) continue;
      track_matched[*best] = true;
      detection_matched[d] = true;
      merge(tracks_[*best].hand, results.hands[d]);
      tracks_[*best].last_seen = now;
    }
  }

  HandResults out;
  out.frame_width = results.frame_width;
  out.frame_height = results.frame_height;
  std::vector<TrackedHand> kept;
  kept.reserve(tracks_.size() + results.hands.size());
  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    if (now - tracks_[t].last_seen <= kStabilizerTrackLifetime || track_matched[t]) {
      out.hands.push_back(tracks_[t].hand);
      kept.push_back(std::move(tracks_[t]));
    }
  }
  if (fresh) {
    for (std::size_t d = 0; d < results.hands.size(); ++d) {
      if (detection_matched[d]) continue;
      kept.push_back(TrackedHand{results.hands[d], now});
      out.hands.push_back(results.hands[d]);
    }
  }
  tracks_ = std::move(kept);
  return out;
}

}  // namespace tarvel::plugins
