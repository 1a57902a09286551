#pragma once
// The engine's keyboard and mouse buttons in the terms of the key-binding
// records: key codes by their W3C name, the window's mouse buttons, and the
// keyboard state the key-binding lookups read.

#include <optional>

#include "engine/input.hpp"
#include "input_events/bindable_key.hpp"
#include "input_events/keyboard_state.hpp"
#include "input_events/mouse_buttons.hpp"

namespace tarvel::plugins {

/// The engine's key of the same name; none for an unidentified key.
std::optional<kx::engine::KeyCode> engine_key_of(const kx::input_events::BindableKey& key);
/// The engine's button for a window button.
kx::engine::MouseButton engine_button_of(const kx::input_events::WindowMouseButton& button);

/// The engine's keyboard of the current frame, for the key-binding lookups.
class EngineKeyboard final : public kx::input_events::KeyboardState {
 public:
  explicit EngineKeyboard(const kx::engine::ButtonInput<kx::engine::KeyCode>& keys) : keys_(keys) {}
  bool pressed(const kx::input_events::BindableKey& key) const override;
  bool just_pressed(const kx::input_events::BindableKey& key) const override;

 private:
  const kx::engine::ButtonInput<kx::engine::KeyCode>& keys_;
};

}  // namespace tarvel::plugins
