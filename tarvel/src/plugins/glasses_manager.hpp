#pragma once
// The workspace's glasses coupling: forwards the renderer's glasses
// commands to the bridge thread, turns each orientation sample into the
// rotation (and, with positional tracking, the position) of the cameras,
// keeps the connected glasses' `GlassState` settings value, shows the
// calibration progress and tells the control application about
// calibrations and statistics reports.
//
// Both systems run at the fixed rate: `glasses_event_system` before each
// fixed update step (its exchange with the bridge is the one server mode
// uses too: events first, then commands, never waiting), and
// `glass_state_loader` in the step, so it sees in the same step the events
// passed on before it. While no `GlassState` exists or 3DoF is paused, each
// step takes the first orientation sample it meets and leaves the rest in
// the bridge's channel for the next step.

#include <vector>

#include "ar_bridge/ar_bridge.hpp"
#include "data/glass_state.hpp"
#include "engine/app.hpp"
#include "engine/camera.hpp"
#include "engine/transform.hpp"
#include "engine/ui.hpp"
#include "ipc_messages/messages.hpp"
#include "persistent/persistent.hpp"

namespace tarvel::plugins {

using GlassStateValue = kx::persistent::Persistent<kx::tarvel::data::GlassState>;

/// Marks the on-screen text that shows the calibration progress.
struct CalibrationProgress {};

inline constexpr const char* kNotCalibratedPopup = "Glasses not calibrated, please calibrate them on a flat surface";
inline constexpr const char* kSixDofPopup = "6dof tracking activated";
/// `Calibrated` events kept while no glasses state exists; older ones go
/// first when more arrive.
inline constexpr std::size_t kMaxPendingEvents = 64;

/// "Calibrating " n "%" with n = progress times 100, cut to a whole number
/// in 0..255 (negative and not-a-number give 0).
std::string calibration_text(float progress);

/// Applies one orientation (and optional position) to a camera's transform
/// through the glasses' references, inversions and sensitivities. Returns
/// true when it started positional tracking (the transform is then left
/// where it is).
bool apply_head_pose(kx::tarvel::data::GlassState& glass, const std::array<float, 4>& orientation,
                     const std::optional<std::array<float, 3>>& position, kx::engine::Transform& camera);

void glasses_event_system(kx::engine::Commands commands,
                          kx::engine::Option<kx::engine::ResMut<GlassStateValue>> glass_state,
                          kx::engine::MessageWriter<kx::ar_driver_utils::events::FusionEvent> events,
                          kx::engine::MessageReader<kx::ar_driver_utils::events::FusionCommand> commands_in,
                          kx::engine::ResMut<kx::ar_bridge::ArBridge> bridge,
                          kx::engine::Query<kx::engine::Transform, kx::engine::With<kx::engine::Camera>> cameras);

void glass_state_loader(
    kx::engine::MessageReader<kx::ar_driver_utils::events::FusionEvent> events,
    kx::engine::Option<kx::engine::ResMut<GlassStateValue>> glass_state, kx::engine::Commands commands,
    kx::engine::MessageWriter<kx::ipc::ClientMessage> client,
    kx::engine::Query<kx::engine::Entity, kx::engine::Text, kx::engine::With<CalibrationProgress>> progress_texts,
    kx::engine::Local<std::vector<kx::ar_driver_utils::events::FusionEvent>> pending);

struct GlassesManagerPlugin {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
