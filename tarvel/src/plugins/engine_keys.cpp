#include "plugins/engine_keys.hpp"

#include <array>

namespace tarvel::plugins {
namespace {

namespace ie = kx::input_events;
using kx::engine::KeyCode;

// Both enumerations name the same 194 keys; the records' one has
// `Unidentified` in front. The tables are built by name.
const std::array<std::optional<KeyCode>, ie::kKeyCodeCount>& engine_by_record() {
  static const auto table = [] {
    std::array<std::optional<KeyCode>, ie::kKeyCodeCount> t{};
    for (const auto& [code, name] : ie::kKeyCodeNames) t[static_cast<std::size_t>(code)] = kx::engine::key_code_from_name(name);
    return t;
  }();
  return table;
}

}  // namespace

std::optional<KeyCode> engine_key_of(const ie::BindableKey& key) {
  if (key.code == ie::KeyCode::Unidentified) return std::nullopt;
  return engine_by_record()[static_cast<std::size_t>(key.code)];
}

kx::engine::MouseButton engine_button_of(const ie::WindowMouseButton& button) {
  namespace w = ie::window_mouse_button;
  using kx::engine::MouseButton;
  return std::visit(
      [](const auto& b) -> MouseButton {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, w::Left>) return MouseButton::Left;
        if constexpr (std::is_same_v<B, w::Right>) return MouseButton::Right;
        if constexpr (std::is_same_v<B, w::Middle>) return MouseButton::Middle;
        if constexpr (std::is_same_v<B, w::Back>) return MouseButton::Back;
        if constexpr (std::is_same_v<B, w::Forward>) return MouseButton::Forward;
        if constexpr (std::is_same_v<B, w::Other>) return kx::engine::mouse_button_other(b.value);
      },
      button);
}

bool EngineKeyboard::pressed(const ie::BindableKey& key) const {
  const auto k = engine_key_of(key);
  return k && keys_.pressed(*k);
}

bool EngineKeyboard::just_pressed(const ie::BindableKey& key) const {
  const auto k = engine_key_of(key);
  return k && keys_.just_pressed(*k);
}

}  // namespace tarvel::plugins
