#include "controller_ui/hand_tracking_section.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "data/settings_changes.hpp"

namespace tarvel::controller_ui {

using kx::tarvel::data::AppSettings;
using kx::tarvel::data::HandTrackingSettings;

namespace {

// A checkbox over one field; a change is stored and saved at once.
template <class Record>
void switch_row(Ui& ui, kx::persistent::Persistent<Record>& value, std::string_view label, bool Record::*field) {
  bool copy = value.get().*field;
  if (ui.checkbox(label, copy)) (void)value.update([&](Record& r) { r.*field = copy; });
}

// A slider over a 32-bit float field.
void float_slider(Ui& ui, HandTrackingValue& value, std::string_view label, float HandTrackingSettings::*field,
                  float min, float max) {
  float copy = value.get().*field;
  if (ui.slider(label, copy, min, max)) (void)value.update([&](HandTrackingSettings& r) { r.*field = copy; });
}

// A slider over a 64-bit threshold, edited at 32-bit precision: the stored
// value narrowed, and a change stored as that 32-bit value widened back.
void threshold_slider(Ui& ui, HandTrackingValue& value, std::string_view label, double HandTrackingSettings::*field) {
  float copy = static_cast<float>(value.get().*field);
  if (ui.slider(label, copy, 0.1f, 0.95f)) {
    (void)value.update([&](HandTrackingSettings& r) { r.*field = static_cast<double>(copy); });
  }
}

}  // namespace

void passthrough_section(Ui& ui, AppSettingsValue& app_settings, CameraList& cameras, const CameraListing& listing) {
  switch_row(ui, app_settings, "Enable passthrough", &AppSettings::passthrough_enabled);
  camera_group(ui, app_settings.get().passthrough_enabled, cameras, listing, app_settings);
}

void hand_tracking_gestures_section(Ui& ui, HandTrackingValue& settings) {
  switch_row(ui, settings, "Thumbs up \u2192 recenter", &HandTrackingSettings::thumbs_up_recenter_enabled);
  switch_row(ui, settings, "Pinch \u2192 click / focus", &HandTrackingSettings::pinch_click_enabled);
  switch_row(ui, settings, "Point \u2192 cursor hover", &HandTrackingSettings::pointer_hover_enabled);
  switch_row(ui, settings, "Victory sign \u2192 scroll", &HandTrackingSettings::victory_scroll_enabled);
  ui.disabled_if(!settings.get().victory_scroll_enabled, [&] {
    float_slider(ui, settings, "Scroll sensitivity", &HandTrackingSettings::victory_scroll_sensitivity, 0.25f, 3.0f);
  });
}

void hand_tracking_detector_section(Ui& ui, HandTrackingValue& settings) {
  threshold_slider(ui, settings, "Detector confidence", &HandTrackingSettings::detector_conf);
  threshold_slider(ui, settings, "Landmark score", &HandTrackingSettings::min_landmark_score);
  float_slider(ui, settings, "Brightness scale", &HandTrackingSettings::brightness_scale, 1.0f, 3.0f);
  float_slider(ui, settings, "Brightness bias", &HandTrackingSettings::brightness_bias, 0.0f, 60.0f);
  // A 32-bit copy of the count; a change from the slider lies within 1..4.
  int hands = static_cast<int>(std::min<std::uint64_t>(settings.get().max_detections, INT32_MAX));
  if (ui.slider_int("Max hands", hands, 1, 4)) {
    (void)settings.update([&](HandTrackingSettings& r) { r.max_detections = static_cast<std::uint64_t>(hands); });
  }
}

void hand_tracking_section(Ui& ui, HandTrackingValue& settings) {
  switch_row(ui, settings, "Enable hand tracking", &HandTrackingSettings::enabled);
  ui.disabled_if(!settings.get().enabled, [&] {
    ui.collapsing("Gestures", [&] { hand_tracking_gestures_section(ui, settings); });
    ui.collapsing("Detector", [&] { hand_tracking_detector_section(ui, settings); });
  });
  if (ui.button("Reset hand tracking")) (void)kx::tarvel::data::reset_hand_tracking(settings);
}

}  // namespace tarvel::controller_ui
