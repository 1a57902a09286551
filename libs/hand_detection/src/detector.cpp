#include "hand_detection/detector.hpp"

#include <algorithm>

#include "hand_detection/embedded_packs.hpp"
#include "hand_landmark_model.hpp"

namespace kx::hand_detection {

tl::expected<HandDetector, HandDetectionError> new_hand_detector_from_packs(const HandDetectorConfig& config,
                                                                            std::span<const std::uint8_t> palm_pack,
                                                                            std::span<const std::uint8_t> landmark_pack) {
  configure_runtime_once();
  HandDetector d;
  auto palm = load_palm_network_from(palm_pack);
  if (!palm) return tl::unexpected(palm.error());
  d.palm.network = std::move(*palm);
  const auto& input_shape = d.palm.network.input_shape;
  if (input_shape.size() < 3) return tl::unexpected(HandDetectionError::message("bad input shape"));
  d.palm.input_height = static_cast<std::int32_t>(input_shape[1]);
  d.palm.input_width = static_cast<std::int32_t>(input_shape[2]);
  auto boxes = output_shape(d.palm.network, 0);
  if (!boxes) return tl::unexpected(boxes.error());
  if (boxes->empty()) return tl::unexpected(HandDetectionError::message("bad boxes shape"));
  d.palm.values_per_anchor = boxes->back();
  d.palm.anchors = generate_anchors(palm_anchor_options(d.palm.input_height, d.palm.input_width));
  d.palm.input.assign(static_cast<std::size_t>(d.palm.input_height) * static_cast<std::size_t>(d.palm.input_width) * 3, 0.0f);
  d.palm.regressors.assign(d.palm.anchors.size() * d.palm.values_per_anchor, 0.0f);
  d.palm.scores.assign(d.palm.anchors.size(), 0.0f);
  d.palm.palm_score_threshold = config.palm_score_threshold;

  auto landmark = load_landmark_network_from(landmark_pack);
  if (!landmark) return tl::unexpected(landmark.error());
  d.landmark.network = std::move(*landmark);
  d.landmark.input.assign(224 * 224 * 3, 0.0f);
  d.landmark.landmarks.assign(63, 0.0f);
  d.landmark.presence.assign(1, 0.0f);
  d.landmark.handedness.assign(1, 0.0f);
  d.landmark.second_points.assign(63, 0.0f);
  d.config = config;
  return d;
}

tl::expected<HandDetector, HandDetectionError> new_hand_detector(const HandDetectorConfig& config) {
  return new_hand_detector_from_packs(config, palm_pack_bytes(), landmark_pack_bytes());
}

void update_thresholds(HandDetector& detector, double palm_score_threshold, std::uint64_t max_hands,
                       double landmark_presence_threshold) {
  detector.config.palm_score_threshold = palm_score_threshold;
  detector.config.max_hands = max_hands;
  detector.config.landmark_presence_threshold = landmark_presence_threshold;
  detector.config.brightness_scale = 1.0f;
  detector.config.brightness_bias = 0.0f;
  detector.palm.palm_score_threshold = palm_score_threshold;
}

tl::expected<std::vector<DetectedHand>, HandDetectionError> detect_hands(HandDetector& d, const Mat& input) {
  const Mat* frame = &input;
  if (!brightness_is_identity(d.config.brightness_scale, d.config.brightness_bias)) {
    copy_frame(d.brightness_frame, input);
    adjust_brightness(d.brightness_frame, d.config.brightness_scale, d.config.brightness_bias);
    frame = &d.brightness_frame;
  }
  const std::int32_t W = frame->cols, H = frame->rows;

  // Palm pass.
  auto letterbox = d.preprocessor.letterbox_resize(*frame, d.palm.input_width, d.palm.input_height);
  if (!letterbox) return tl::unexpected(letterbox.error());
  if (auto r = fill_input_tensor(letterbox->canvas, d.palm.input); !r) return tl::unexpected(r.error());
  const std::span<float> outputs[2] = {d.palm.regressors, d.palm.scores};
  const auto h_in = static_cast<std::uint64_t>(d.palm.input_height), w_in = static_cast<std::uint64_t>(d.palm.input_width);
  if (auto r = run_network(d.palm.network, {1, h_in, w_in, 3}, d.palm.input, outputs); !r) {
    return tl::unexpected(r.error());
  }

  // Hand regions.
  const auto candidates = decode_candidates(d.palm.scores, d.palm.regressors, d.palm.anchors,
                                            d.palm.values_per_anchor, d.palm.palm_score_threshold);
  const auto regions = suppress_regions(candidate_regions(candidates, W, H), W, H);

  // Landmark pass on the best regions; a dropped region still counts.
  std::vector<DetectedHand> hands;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(regions.size(), d.config.max_hands));
  for (std::size_t i = 0; i < n; ++i) {
    auto hand = detail::analyse_region(d.landmark, d.preprocessor, d.crop_frame, *frame, regions[i],
                                       d.config.landmark_presence_threshold);
    if (hand) hands.push_back(std::move(*hand));
  }
  return hands;
}

}  // namespace kx::hand_detection
