#pragma once
// `InputController`: the keys and mouse buttons that move and turn the
// content inside the renderer window, with the speeds that go with them;
// persisted under the name "ar_space_keybindings". And the three key-binding
// lookups against the engine's keyboard state.

#include <optional>
#include <unordered_map>
#include <vector>

#include "base/describe.hpp"
#include "input_events/bindable_key.hpp"
#include "input_events/keyboard_state.hpp"
#include "input_events/mouse_buttons.hpp"

namespace kx::tarvel::data {

using input_events::BindableKey;
using input_events::KeyboardState;
using input_events::KeyCode;
using input_events::WindowMouseButton;

/// The twelve key-binding actions.
enum class InputAction {
  Forward,
  Back,
  Left,
  Right,
  Up,
  Down,
  Run,
  Recenter,
  StartCalibration,
  CurvatureIncrease,
  CurvatureDecrease,
  SyncDisplaysPositions,
};
KX_ENUM(InputAction, Forward, Back, Left, Right, Up, Down, Run, Recenter, StartCalibration, CurvatureIncrease,
        CurvatureDecrease, SyncDisplaysPositions)

/// The default value holds one key per action (see `default_key_bindings`).
struct InputController {
  /// The keys of each action; an action without an entry is never pressed.
  std::unordered_map<InputAction, std::vector<BindableKey>> key_bindings = default_key_bindings();
  /// While held in the renderer window, mouse movement turns the content.
  WindowMouseButton mouse_key_grab_to_move = input_events::window_mouse_button::Left{};
  /// While held, the movement actions turn the content instead of moving it.
  WindowMouseButton mouse_key_grab_to_rotate = input_events::window_mouse_button::Right{};
  float sensitivity = 1.0f;
  float rotation_sensitivity = 0.02f;
  float walk_speed = 5.0f;
  float run_speed = 15.0f;

  bool operator==(const InputController&) const = default;

  /// Forward KeyW, Back KeyS, Left KeyA, Right KeyD, Up KeyE, Down KeyQ,
  /// Run ShiftLeft, Recenter KeyR, StartCalibration Space, CurvatureIncrease
  /// KeyC, CurvatureDecrease KeyV, SyncDisplaysPositions KeyP.
  static std::unordered_map<InputAction, std::vector<BindableKey>> default_key_bindings();
};
KX_RECORD(InputController, KX_FIELD(key_bindings), KX_FIELD(mouse_key_grab_to_move),
          KX_FIELD(mouse_key_grab_to_rotate), KX_FIELD(sensitivity), KX_FIELD(rotation_sensitivity),
          KX_FIELD(walk_speed), KX_FIELD(run_speed))

/// True when the action has an entry and every key of its list is held.
bool is_action_pressed(const InputController& controller, InputAction action, const KeyboardState& keyboard);
/// True when the action has an entry and every key of its list went down
/// during the current update.
bool is_action_just_pressed(const InputController& controller, InputAction action, const KeyboardState& keyboard);
/// A copy of the action's keys; none when the action has no entry.
std::optional<std::vector<BindableKey>> keys_for_action(const InputController& controller, InputAction action);

}  // namespace kx::tarvel::data
