#include "engine/input.hpp"

#include <array>

#include "engine/app.hpp"

namespace kx::engine {

namespace {

constexpr std::array<std::string_view, kKeyCodeCount> kKeyNames{
#define KX_ENGINE_KEY_NAME(name) #name,
    KX_ENGINE_KEY_CODES(KX_ENGINE_KEY_NAME)
#undef KX_ENGINE_KEY_NAME
};

void keyboard_input_system(ResMut<ButtonInput<KeyCode>> keys, MessageReader<KeyboardInput> events) {
  keys->clear();
  for (const KeyboardInput& e : events.read()) {
    if (e.state == ButtonState::Pressed) {
      keys->press(e.key_code);
    } else {
      keys->release(e.key_code);
    }
  }
}

void mouse_button_input_system(ResMut<ButtonInput<MouseButton>> buttons, MessageReader<MouseButtonInput> events) {
  buttons->clear();
  for (const MouseButtonInput& e : events.read()) {
    if (e.state == ButtonState::Pressed) {
      buttons->press(e.button);
    } else {
      buttons->release(e.button);
    }
  }
}

void accumulate_mouse_motion_system(ResMut<AccumulatedMouseMotion> total, MessageReader<MouseMotion> events) {
  total->delta = glm::vec2(0.0f);
  for (const MouseMotion& e : events.read()) total->delta += e.delta;
}

void accumulate_mouse_scroll_system(ResMut<AccumulatedMouseScroll> total, MessageReader<MouseWheel> events) {
  total->delta = glm::vec2(0.0f);
  for (const MouseWheel& e : events.read()) {
    total->unit = e.unit;
    total->delta += glm::vec2(e.x, e.y);
  }
}

}  // namespace

std::string_view key_code_name(KeyCode key) {
  const auto i = static_cast<std::size_t>(key);
  return i < kKeyNames.size() ? kKeyNames[i] : std::string_view{};
}

std::optional<KeyCode> key_code_from_name(std::string_view name) {
  if (name == "MetaLeft") return KeyCode::SuperLeft;
  if (name == "MetaRight") return KeyCode::SuperRight;
  for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
    if (kKeyNames[i] == name) return static_cast<KeyCode>(i);
  }
  return std::nullopt;
}

void InputPlugin::build(App& app) const {
  app.init_resource<ButtonInput<KeyCode>>()
      .init_resource<ButtonInput<MouseButton>>()
      .init_resource<AccumulatedMouseMotion>()
      .init_resource<AccumulatedMouseScroll>()
      .add_message<KeyboardInput>()
      .add_message<MouseButtonInput>()
      .add_message<MouseMotion>()
      .add_message<MouseWheel>()
      .add_systems(Schedule::PreUpdate, keyboard_input_system, mouse_button_input_system,
                   accumulate_mouse_motion_system, accumulate_mouse_scroll_system);
}

}  // namespace kx::engine
