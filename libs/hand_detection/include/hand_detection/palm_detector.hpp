#pragma once
// The palm stage: the palm network with its anchors and buffers, and the
// steps from its raw outputs to hand regions in the frame.

#include <cstdint>
#include <span>
#include <vector>

#include "hand_detection/anchors.hpp"
#include "hand_detection/model_runtime.hpp"

namespace kx::hand_detection {

/// One decoded candidate, relative to the palm input.
struct PalmCandidate {
  double score = 0;
  double center_x = 0, center_y = 0;
  double size = 0;
  double keypoint0_x = 0, keypoint0_y = 0;
  double keypoint2_x = 0, keypoint2_y = 0;
};

/// A hand region: size relative to max(W, H), angle in radians in
/// [-pi, pi), centre relative to the frame's width and height.
struct HandRegion {
  double size = 0;
  double angle = 0;
  double center_x = 0;
  double center_y = 0;
  double score = 0;
};

struct PalmDetector {
  LoadedNetwork network;
  std::vector<Anchor> anchors;
  std::vector<float> input;       // H_in × W_in × 3
  std::vector<float> regressors;  // anchors × K
  std::vector<float> scores;      // one logit per anchor
  double palm_score_threshold = 0;
  std::uint64_t values_per_anchor = 0;  // K
  std::int32_t input_height = 0;
  std::int32_t input_width = 0;
};

/// 1 / (1 + e^-v), with 1.8048513878454153e-35 below -80 and the exponent
/// capped at 80.
double palm_score(float logit);

/// Candidates whose score is strictly above the threshold, in anchor order;
/// stops early when the regressors run short.
std::vector<PalmCandidate> decode_candidates(std::span<const float> scores, std::span<const float> regressors,
                                             std::span<const Anchor> anchors, std::uint64_t values_per_anchor,
                                             double threshold);

/// Rotated, enlarged regions in frame coordinates (letterbox undone), one per
/// candidate with a positive size, in candidate order.
std::vector<HandRegion> candidate_regions(std::span<const PalmCandidate> candidates, std::int32_t width,
                                          std::int32_t height);

/// Sorts the regions by score, fuses overlapping ones (threshold 0.45, at
/// most 100) and returns the final regions in descending score order.
std::vector<HandRegion> suppress_regions(std::vector<HandRegion> regions, std::int32_t width, std::int32_t height);

}  // namespace kx::hand_detection
