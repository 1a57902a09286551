#pragma once
// The "Passthrough" and "Hand Tracking" sections of the settings window.
//
// Every control edits a copy of its field; when the control reports a
// change, the copy goes into the persisted record, which is saved at once.
// Nothing is applied here: the passthrough and hand-tracking systems read
// the same records in every frame.

#include "controller_ui/general_section.hpp"
#include "controller_ui/panel_types.hpp"
#include "controller_ui/ui.hpp"

namespace tarvel::controller_ui {

/// Body of "Passthrough": the "Enable passthrough" switch, then the camera
/// choice, disabled while passthrough is off (judged after the switch).
void passthrough_section(Ui& ui, AppSettingsValue& app_settings, CameraList& cameras, const CameraListing& listing);

/// Body of "Hand Tracking": the switch, the "Gestures" and "Detector"
/// headers (disabled while hand tracking is off) and the reset button.
void hand_tracking_section(Ui& ui, HandTrackingValue& settings);

/// The four gesture switches and the scroll sensitivity (disabled while the
/// victory-sign scroll is off).
void hand_tracking_gestures_section(Ui& ui, HandTrackingValue& settings);

/// The detector's thresholds, brightness and number of hands.
void hand_tracking_detector_section(Ui& ui, HandTrackingValue& settings);

}  // namespace tarvel::controller_ui
