#pragma once
// The hand-tracking stabilizer: turns the detector's jittery, identity-free
// hand lists into steadier tracks.
//
// One track per hand. Each new detector output is matched to the tracks
// greedily in detection order by the distance of the wrists (at most 140
// pixels, plus a penalty when the handedness is unknown or differs); a
// matched track's landmarks move 45 % of the way towards the detection. A
// track lives on for 0.2 s after its last match, so a hand missed for a
// frame or two does not flicker. The detector's results slot is handed in
// on every engine frame; a repeated output (same fingerprint) only ages the
// tracks.
//
// Thread: an engine resource, used by one system.

#include <cstdint>
#include <span>
#include <vector>

#include "hand_detection/detector.hpp"
#include "passthrough/passthrough_shared.hpp"

namespace tarvel::plugins {

using HandResults = kx::passthrough::HandDetectionResults<kx::hand_detection::DetectedHand>;

/// Wrists farther apart than this (camera pixels) never match.
inline constexpr float kStabilizerMatchDistance = 140.0f;
/// A track that no detection matched for longer than this (seconds) goes.
inline constexpr float kStabilizerTrackLifetime = 0.2f;
/// The share of a matched detection in the smoothed landmark.
inline constexpr double kStabilizerDetectionWeight = 0.45;

struct TrackedHand {
  /// The smoothed hand, in camera-frame pixels.
  kx::hand_detection::DetectedHand hand;
  /// Engine time (seconds) at which a detection last created or updated it.
  float last_seen = 0.0f;
};

class HandTrackingStabilizer {
 public:
  /// Merges `results` into the tracks (when it is a new output) and returns
  /// the tracks' hands, surviving tracks first in their order, then new
  /// ones; the frame size is the input's. Never fails.
  HandResults stabilize(const HandResults& results, float now);

  const std::vector<TrackedHand>& tracks() const { return tracks_; }
  std::uint64_t last_fingerprint() const { return last_fingerprint_; }

 private:
  std::vector<TrackedHand> tracks_;
  std::uint64_t last_fingerprint_ = 0;
};

/// SipHash-1-3 of `bytes` with the keys `k0`, `k1`.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

/// The fingerprint of a detector output: SipHash-1-3 (keys 0) of the frame
/// size, the hand count and, per hand, its wrist in bins of 0.1 pixel and
/// its handedness (integers little-endian).
std::uint64_t detection_fingerprint(const HandResults& results);

}  // namespace tarvel::plugins
