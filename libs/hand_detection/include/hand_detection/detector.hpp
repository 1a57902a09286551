#pragma once
// The hand detector: palm detection on the whole frame, then 21 landmarks on
// a rotated crop of each of the best palm regions.
//
//   auto detector = new_hand_detector(config);      // loads both networks
//   auto hands = detect_hands(*detector, frame);    // 8-bit BGR frame
//
// Thread: a detector belongs to one thread; detect_hands needs it alone.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "hand_detection/error.hpp"
#include "hand_detection/image.hpp"
#include "hand_detection/model_runtime.hpp"
#include "hand_detection/palm_detector.hpp"
#include "hand_detection/preprocess.hpp"

namespace kx::hand_detection {

struct HandDetectorConfig {
  double palm_score_threshold = 0.65;        // a palm passes when its score is strictly greater
  std::uint64_t max_hands = 2;               // regions that reach the landmark stage per call
  double landmark_presence_threshold = 0.65; // a hand passes when its presence is at least this
  float brightness_scale = 1.0f;             // the detector's own brightness step (identity: skipped)
  float brightness_bias = 0.0f;
};

struct HandLandmark {
  std::uint64_t id = 0;  // 0 wrist, 1-4 thumb, 5-8 index, 9-12 middle, 13-16 ring, 17-20 little
  double x = 0;          // frame pixels, clamped to [0, width]
  double y = 0;          // frame pixels, clamped to [0, height]
  double z = 0;          // the network's own units, passed through
  double visibility = 0; // the hand's presence value
};

struct DetectedHand {
  std::optional<double> rotation;  // radians, [-pi, pi)
  std::optional<double> center_x;  // frame pixels
  std::optional<double> center_y;
  std::optional<double> size;      // side of the square region in pixels
  std::vector<HandLandmark> landmarks;  // 21, ids 0 to 20
  double bbox[4] = {0, 0, 0, 0};        // x_min, y_min, x_max, y_max, clamped to the frame
  double score = 0;                     // palm score
  std::int32_t image_width = 0;
  std::int32_t image_height = 0;
  std::optional<bool> handedness;  // landmark network's handedness output > 0.5
};

/// The landmark stage.
struct HandLandmarkModel {
  LoadedNetwork network;
  std::vector<float> input;          // 224 × 224 × 3
  std::vector<float> landmarks;      // 63
  std::vector<float> presence;       // 1
  std::vector<float> handedness;     // 1
  std::vector<float> second_points;  // 63
  std::uint64_t passes = 0;          // landmark runs so far
};

struct HandDetector {
  PalmDetector palm;
  HandLandmarkModel landmark;
  Preprocessor preprocessor;
  Mat brightness_frame;
  Mat crop_frame;
  HandDetectorConfig config;
};

/// Loads both networks from the embedded packs (each runs once on zeros).
/// Errors: the pack load error ("embedded weight pack failed to load: ..."),
/// "bad input shape", "bad boxes shape", or the missing-output error.
tl::expected<HandDetector, HandDetectionError> new_hand_detector(const HandDetectorConfig& config);
/// The same from other packs (tests use hand-made ones).
tl::expected<HandDetector, HandDetectionError> new_hand_detector_from_packs(const HandDetectorConfig& config,
                                                                            std::span<const std::uint8_t> palm_pack,
                                                                            std::span<const std::uint8_t> landmark_pack);

/// Finds the hands in one 3-channel BGR frame, best palm score first.
/// Errors: a failure of the palm pass; a failing landmark pass drops only
/// its region.
tl::expected<std::vector<DetectedHand>, HandDetectionError> detect_hands(HandDetector& detector, const Mat& frame);

/// Sets the thresholds of a live detector (and resets its own brightness
/// step to the identity); the next detect_hands uses them.
void update_thresholds(HandDetector& detector, double palm_score_threshold, std::uint64_t max_hands,
                       double landmark_presence_threshold);

}  // namespace kx::hand_detection
