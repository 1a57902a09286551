#pragma once
// The landmark stage for one hand region.

#include <optional>

#include "hand_detection/detector.hpp"

namespace kx::hand_detection::detail {

/// 1.8048513878454153e-35 below -80, 1 above 80, the logistic otherwise.
double presence_value(float p);

/// Cuts the region's rotated crop, runs the landmark network and maps the
/// landmarks back into the frame. None when the region is dropped (an empty
/// crop, a failed run, or a presence below the threshold).
std::optional<DetectedHand> analyse_region(HandLandmarkModel& model, Preprocessor& preprocessor, Mat& crop_frame,
                                           const Mat& frame, const HandRegion& region,
                                           double presence_threshold);

}  // namespace kx::hand_detection::detail
