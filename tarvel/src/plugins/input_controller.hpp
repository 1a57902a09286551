#pragma once
// The keyboard and mouse in the workspace: walk the camera through the
// scene and turn it, move, push, turn and bend the screen held with the
// pointer, start the glasses calibration and align the desktop's display
// positions with the screens. Keys come from the persisted
// `InputController`; keys and camera moves of the control application take
// part as if they were local.

#include <glm/vec3.hpp>

#include "ar_drivers/events.hpp"
#include "data/glass_state.hpp"
#include "data/input_controller.hpp"
#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "persistent/persistent.hpp"
#include "plugins/resource_register.hpp"
#include "plugins/workspace_input.hpp"

namespace tarvel::plugins {

using InputControllerValue = kx::persistent::Persistent<kx::tarvel::data::InputController>;
using GlassStateValue = kx::persistent::Persistent<kx::tarvel::data::GlassState>;

/// A touchpad pinch of this frame; positive zooms in (a message of the
/// window back end; GLFW reports none).
struct PinchGesture {
  float amount = 0.0f;
};

/// Seconds a remote camera move keeps acting after it arrived.
inline constexpr float kRemoteCameraInputLifetime = 0.15f;

/// The direction of the held movement keys: x right, y up, z forward, each
/// -1, 0 or +1 (opposite keys cancel).
glm::vec3 key_direction(const kx::tarvel::data::InputController& controller,
                        const kx::input_events::KeyboardState& keyboard);
/// One curvature step in 32-bit arithmetic: +0.1 wrapping from above 1 to
/// 0, or -0.1 wrapping from below 0 to 1.
float step_curvature(float curvature, bool increase);

/// Applies the control application's pending key changes to the engine's
/// keyboard (pressed keys are also just pressed in this frame).
void apply_remote_keyboard_input(kx::engine::ResMut<RemoteKeyboardInput> remote,
                                 kx::engine::ResMut<kx::engine::ButtonInput<kx::engine::KeyCode>> keyboard);

/// The frame's keys, pointer, wheel and pinches, as camera moves (no screen
/// held) or moves of the held screen.
void run_input_controller(
    kx::engine::Res<kx::engine::Time> time, kx::engine::Res<kx::engine::AccumulatedMouseMotion> motion,
    kx::engine::Res<kx::engine::AccumulatedMouseScroll> scroll, kx::engine::MessageReader<PinchGesture> pinches,
    kx::engine::Res<kx::engine::ButtonInput<kx::engine::MouseButton>> buttons,
    kx::engine::Res<kx::engine::ButtonInput<kx::engine::KeyCode>> keyboard,
    kx::engine::Res<RemoteCameraInput> remote_camera, kx::engine::Res<InputControllerValue> controller,
    kx::engine::ResMut<AppState> app_state,
    kx::engine::Query<kx::engine::Transform, InputControllableEntity, kx::engine::With<WorkspaceCamera>> cameras,
    kx::engine::Query<kx::engine::Transform, InputControllableEntity, kx::engine::Without<WorkspaceCamera>> held,
    kx::engine::Option<kx::engine::ResMut<GlassStateValue>> glass_state);

/// Bends the held screen with the curvature keys.
void update_curvature(kx::engine::Res<kx::engine::ButtonInput<kx::engine::KeyCode>> keyboard,
                      kx::engine::Res<AppState> app_state, kx::engine::Res<InputControllerValue> controller,
                      kx::engine::Query<VideoRendererInfo> screens,
                      kx::engine::MessageWriter<ScreenShapeChanged> changed);

/// The calibration key and the display-position sync key.
void input_controller_listener(kx::engine::Res<kx::engine::ButtonInput<kx::engine::KeyCode>> keyboard,
                               kx::engine::Res<InputControllerValue> controller,
                               kx::engine::MessageWriter<kx::ar_driver_utils::events::FusionCommand> fusion,
                               kx::engine::Commands commands);

struct InputControllerPlugin {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
