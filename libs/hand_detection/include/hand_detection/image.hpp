#pragma once
// The 8-bit image record the detector works on, and the two frame operations
// the passthrough camera thread uses.

#include <cstdint>

#include "camera_capture/mat.hpp"

namespace kx::hand_detection {

/// The camera library's 8-bit image: camera frames arrive in it and the
/// detector reads it as they come (3 channels, blue-green-red).
using Mat = camera_capture::Mat;

/// Makes `dst` an exact copy of `src` (sizes, step and bytes), reusing the
/// destination's buffer when it is large enough.
void copy_frame(Mat& dst, const Mat& src);

/// r = v × scale + bias in single precision, rounded half away from zero and
/// clamped to [0, 255], for every byte (row padding included). Scale 1 and
/// bias 0 (within 1.1920929e-7) leave the bytes untouched.
void adjust_brightness(Mat& frame, float scale, float bias);

/// True when (scale, bias) changes bytes, that is when it is not the identity.
bool brightness_is_identity(float scale, float bias);

}  // namespace kx::hand_detection
