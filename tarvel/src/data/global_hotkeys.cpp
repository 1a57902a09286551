#include "data/global_hotkeys.hpp"

namespace kx::tarvel::data {

std::unordered_map<HotKeyAction, std::optional<std::vector<BindableKey>>> GlobalHotKeys::default_hotkeys() {
  using input_events::KeyCode;
  return {
      {HotKeyAction::BackToZiVivaz, std::vector<BindableKey>{KeyCode::SuperLeft, KeyCode::KeyE}},
      {HotKeyAction::BringAppToCurrentDisplay, std::nullopt},
      {HotKeyAction::Recenter, std::nullopt},
      {HotKeyAction::TogglePause3dof, std::nullopt},
  };
}

std::unordered_map<HotKeyAction, std::optional<GlobalMouseButton>> GlobalHotKeys::default_mouse_shortcuts() {
  return {
      {HotKeyAction::BackToZiVivaz, GlobalMouseButton{input_events::global_mouse_button::Middle{}}},
      {HotKeyAction::BringAppToCurrentDisplay, std::nullopt},
      {HotKeyAction::Recenter, std::nullopt},
      {HotKeyAction::TogglePause3dof, std::nullopt},
  };
}

}  // namespace kx::tarvel::data
