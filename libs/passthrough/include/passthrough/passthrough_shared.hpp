#pragma once
// What the passthrough threads and the engine share: the hand-tracking
// channels (an engine resource), the detector settings, the detection
// results and the camera image for the passthrough texture.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "passthrough/slot.hpp"

namespace kx::passthrough {

/// The detector settings the engine wants now, copied from the persisted
/// hand-tracking settings.
struct HandDetectorSettings {
  double detector_conf = 0.65;
  std::uint64_t max_detections = 2;  // at least 1
  double min_landmark_score = 0.65;
  float brightness_scale = 1.0f;
  float brightness_bias = 0.0f;

  /// From the settings fields of the same names; `max_detections` is raised
  /// to at least 1.
  static HandDetectorSettings from(double detector_conf, std::uint64_t max_detections, double min_landmark_score,
                                   float brightness_scale, float brightness_bias) {
    return {detector_conf, std::max<std::uint64_t>(max_detections, 1), min_landmark_score, brightness_scale,
            brightness_bias};
  }
  /// Exact comparison; a NaN on either side counts as a difference.
  bool same_as(const HandDetectorSettings& o) const {
    return detector_conf == o.detector_conf && max_detections == o.max_detections &&
           min_landmark_score == o.min_landmark_score && brightness_scale == o.brightness_scale &&
           brightness_bias == o.brightness_bias;
  }
};

/// The detector's configuration values for a settings copy. The brightness
/// pair is always 1 and 0: the camera thread applies the settings' pair to
/// every frame itself, so the shown image and the detector's input are
/// adjusted alike and only once.
struct DetectorThresholds {
  double palm_score_threshold = 0.65;
  std::uint64_t max_hands = 2;
  double landmark_presence_threshold = 0.65;
  float brightness_scale = 1.0f;
  float brightness_bias = 0.0f;

  static DetectorThresholds from(const HandDetectorSettings& s) {
    return {s.detector_conf, s.max_detections, s.min_landmark_score, 1.0f, 0.0f};
  }
};

/// The newest detection result: the hands and the size of the frame they
/// were found in.
template <class Hand>
struct HandDetectionResults {
  std::vector<Hand> hands{};
  std::uint32_t frame_width = 0;
  std::uint32_t frame_height = 0;
};

/// The slots shared with the engine. They outlive worker sets: a new
/// detector thread writes into the same `results`.
template <class Hand>
struct PassthroughHandTrackingChannels {
  SharedSlot<HandDetectionResults<Hand>> results;
  /// Whether detection is to run now (the engine rewrites it every frame).
  SharedFlag enabled;
  /// The detector settings the engine wants now (rewritten every frame).
  SharedSlot<HandDetectorSettings> settings;
  /// Whether the detector has finished loading, with or without success.
  SharedFlag ready;

  /// Initial values: no hands at 0 × 0; `enabled` and `settings` from the
  /// persisted settings (or true and the defaults without them); `ready` =
  /// not started with hand tracking.
  static PassthroughHandTrackingChannels create(bool enabled, HandDetectorSettings settings, bool hand_tracking) {
    return {make_slot(HandDetectionResults<Hand>{}), make_flag(enabled), make_slot(settings),
            make_flag(!hand_tracking)};
  }
};

/// Marks the one plane in front of the render camera that shows the camera
/// image (or, with hand tracking alone, the hidden plane that hand points
/// are projected onto). A component.
struct PassthroughBackground {};

/// The newest camera image for the passthrough texture: `width` × `height`
/// pixels, rows top to bottom, red, green, blue, alpha (always 255).
struct PassthroughFrame {
  std::vector<std::uint8_t> rgba{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace kx::passthrough
