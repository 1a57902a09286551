#pragma once
// `HandTrackingSettings`: the switch, thresholds and gesture switches of hand
// tracking on the passthrough camera, persisted under the name
// "hand_tracking_settings". Every field takes its default when missing.

#include <cstdint>

#include "base/describe.hpp"

namespace kx::tarvel::data {

struct HandTrackingSettings {
  bool enabled = true;
  /// Palm candidates scoring below this are dropped.
  double detector_conf = 0.65;
  /// Minimum hand-presence score of the landmark stage.
  double min_landmark_score = 0.65;
  /// Applied to every colour byte before detection: byte * scale + bias,
  /// rounded and clamped to 0..255.
  float brightness_scale = 1.0f;
  float brightness_bias = 0.0f;
  /// Most hands detected in one frame; a stored 0 is used as 1.
  std::uint64_t max_detections = 2;
  bool thumbs_up_recenter_enabled = true;
  bool pinch_click_enabled = true;
  bool victory_scroll_enabled = true;
  float victory_scroll_sensitivity = 1.0f;
  bool pointer_hover_enabled = true;

  /// `max_detections` as the detector uses it.
  std::uint64_t effective_max_detections() const { return max_detections == 0 ? 1 : max_detections; }

  bool operator==(const HandTrackingSettings&) const = default;
};
KX_RECORD(HandTrackingSettings, KX_FIELD_DEFAULT(enabled), KX_FIELD_DEFAULT(detector_conf),
          KX_FIELD_DEFAULT(min_landmark_score), KX_FIELD_DEFAULT(brightness_scale),
          KX_FIELD_DEFAULT(brightness_bias), KX_FIELD_DEFAULT(max_detections),
          KX_FIELD_DEFAULT(thumbs_up_recenter_enabled), KX_FIELD_DEFAULT(pinch_click_enabled),
          KX_FIELD_DEFAULT(victory_scroll_enabled), KX_FIELD_DEFAULT(victory_scroll_sensitivity),
          KX_FIELD_DEFAULT(pointer_hover_enabled))

}  // namespace kx::tarvel::data
