#include "data/input_controller.hpp"

namespace kx::tarvel::data {

std::unordered_map<InputAction, std::vector<BindableKey>> InputController::default_key_bindings() {
  return {
      {InputAction::Forward, {KeyCode::KeyW}},
      {InputAction::Back, {KeyCode::KeyS}},
      {InputAction::Left, {KeyCode::KeyA}},
      {InputAction::Right, {KeyCode::KeyD}},
      {InputAction::Up, {KeyCode::KeyE}},
      {InputAction::Down, {KeyCode::KeyQ}},
      {InputAction::Run, {KeyCode::ShiftLeft}},
      {InputAction::Recenter, {KeyCode::KeyR}},
      {InputAction::StartCalibration, {KeyCode::Space}},
      {InputAction::CurvatureIncrease, {KeyCode::KeyC}},
      {InputAction::CurvatureDecrease, {KeyCode::KeyV}},
      {InputAction::SyncDisplaysPositions, {KeyCode::KeyP}},
  };
}

namespace {

template <class Test>
bool all_keys(const InputController& controller, InputAction action, Test&& test) {
  auto it = controller.key_bindings.find(action);
  if (it == controller.key_bindings.end()) return false;
  for (const BindableKey& key : it->second)
    if (!test(key)) return false;
  return true;
}

}  // namespace

bool is_action_pressed(const InputController& controller, InputAction action, const KeyboardState& keyboard) {
  return all_keys(controller, action, [&](const BindableKey& k) { return keyboard.pressed(k); });
}

bool is_action_just_pressed(const InputController& controller, InputAction action, const KeyboardState& keyboard) {
  return all_keys(controller, action, [&](const BindableKey& k) { return keyboard.just_pressed(k); });
}

std::optional<std::vector<BindableKey>> keys_for_action(const InputController& controller, InputAction action) {
  auto it = controller.key_bindings.find(action);
  if (it == controller.key_bindings.end()) return std::nullopt;
  return it->second;
}

}  // namespace kx::tarvel::data
