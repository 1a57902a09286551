#pragma once
// The "👓 Glasses" section (head-tracking pauses, the view's field of view,
// per-axis sensitivities and inversions, 6DoF sensitivity, position-tracking
// status) and the "🔄 Calibration" section (start, stop or reset the
// gyroscope calibration and its progress). Each change is saved at once and,
// where the control application shows the value, reported to it.

#include "ar_drivers/events.hpp"
#include "controller_ui/panel_types.hpp"
#include "controller_ui/ui.hpp"
#include "engine/commands.hpp"
#include "engine/system.hpp"
#include "ipc_messages/messages.hpp"

namespace tarvel::controller_ui {

using kx::ar_driver_utils::events::FusionCommand;
using kx::ipc::ClientMessage;

/// The view camera's field of view that "🔄" restores.
inline constexpr float kDefaultCameraFov = 25.0f;

void glasses_section(Ui& ui, AppSettingsValue& app_settings, GlassStateValue& glass_state,
                     const kx::engine::MessageWriter<ClientMessage>& client_message, kx::engine::Commands& commands);
void calibration_section(Ui& ui, const GlassStateValue& glass_state,
                         const kx::engine::MessageWriter<FusionCommand>& fusion);

/// The field-of-view slider, its value and "🔄"; changes go out as
/// `UpdateCameraFovTrigger` (whose observer stores and saves them).
void fov_row(Ui& ui, const AppSettingsValue& app_settings, kx::engine::Commands& commands);
void calibration_instructions(Ui& ui);

}  // namespace tarvel::controller_ui
