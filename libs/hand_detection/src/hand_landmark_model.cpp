#include "hand_landmark_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx::hand_detection::detail {

namespace {
constexpr std::int32_t kSide = 224;

/// Rounds half away from zero and saturates to 32 bits (not a number: 0).
std::int32_t round_saturate(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}
}  // namespace

double presence_value(float p) {
  if (p < -80.0f) return 1.8048513878454153e-35;
  if (p > 80.0f) return 1.0;
  return 1.0 / (1.0 + std::exp(-static_cast<double>(p)));
}

std::optional<DetectedHand> analyse_region(HandLandmarkModel& model, Preprocessor& preprocessor, Mat& crop_frame,
                                           const Mat& frame, const HandRegion& region, double presence_threshold) {
  const std::int32_t width = frame.cols, height = frame.rows;
  const double W = width, H = height, L = std::max(W, H);
  const std::int32_t q = round_saturate(region.size * L);
  if (q <= 0) return std::nullopt;
  // A region wider than this could never be cut; it is no hand of this frame.
  if (static_cast<double>(q) > 4.0 * L + 16) return std::nullopt;

  const double cx = region.center_x * W, cy = region.center_y * H, t = region.angle;
  const double cos_t = std::cos(t), sin_t = std::sin(t);

  // The crop parameters in single precision.
  const auto c = static_cast<float>(cos_t), s = static_cast<float>(sin_t);
  const auto fcx = static_cast<float>(cx), fcy = static_cast<float>(cy), half = static_cast<float>(q) / 2.0f;
  const float tx = half - fcx + ((1.0f - c) * fcx - s * fcy);
  const float ty = half - fcy + (s * fcx + (1.0f - c) * fcy);
  copy_frame(crop_frame, preprocessor.warp_roi(frame, q, q, c, s, tx, ty));

  auto letterbox = preprocessor.letterbox_resize(crop_frame, kSide, kSide);
  if (!letterbox) return std::nullopt;
  const std::int32_t nw = letterbox->resized.cols, nh = letterbox->resized.rows;
  const double pad_x = std::max((kSide - nw) / 2, 0), pad_y = std::max((kSide - nh) / 2, 0);
  const double sx = static_cast<double>(nw) / q, sy = static_cast<double>(nh) / q;
  if (!fill_input_tensor(letterbox->canvas, model.input)) return std::nullopt;

  const std::span<float> outputs[4] = {model.landmarks, model.presence, model.handedness, model.second_points};
  ++model.passes;
  if (!run_network(model.network, {1, kSide, kSide, 3}, model.input, outputs)) return std::nullopt;
  if (model.landmarks.size() < 63 || model.second_points.size() < 63) return std::nullopt;

  const double presence = presence_value(model.presence[0]);
  const bool handedness = model.handedness[0] > 0.5f;
  if (presence < presence_threshold) return std::nullopt;

  DetectedHand hand;
  const double qd = q;
  for (std::size_t i = 0; i < 21; ++i) {
    const double x = model.landmarks[3 * i], y = model.landmarks[3 * i + 1], z = model.landmarks[3 * i + 2];
    const double xc = std::clamp((x - pad_x) / sx, 0.0, qd);
    const double yc = std::clamp((y - pad_y) / sy, 0.0, qd);
    HandLandmark lm;
    lm.id = i;
    lm.x = std::clamp(cx + cos_t * (xc - qd / 2) - sin_t * (yc - qd / 2), 0.0, W);
    lm.y = std::clamp(cy + sin_t * (xc - qd / 2) + cos_t * (yc - qd / 2), 0.0, H);
    lm.z = z;
    lm.visibility = presence;
    hand.landmarks.push_back(lm);
  }
  const double side = region.size * L;
  hand.rotation = t;
  hand.center_x = cx;
  hand.center_y = cy;
  hand.size = side;
  hand.bbox[0] = std::clamp(cx - side / 2, 0.0, W);
  hand.bbox[1] = std::clamp(cy - side / 2, 0.0, H);
  hand.bbox[2] = std::clamp(cx + side / 2, 0.0, W);
  hand.bbox[3] = std::clamp(cy + side / 2, 0.0, H);
  hand.score = region.score;
  hand.image_width = width;
  hand.image_height = height;
  hand.handedness = handedness;
  return hand;
}

}  // namespace kx::hand_detection::detail
