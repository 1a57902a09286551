#pragma once
// `GlobalHotKeys`: system-wide key combinations and mouse shortcuts that act
// while any program has the focus; persisted under the name
// "global_keybindings".

#include <optional>
#include <unordered_map>
#include <vector>

#include "base/describe.hpp"
#include "common_qor/hotkey_action.hpp"
#include "input_events/bindable_key.hpp"
#include "input_events/mouse_buttons.hpp"

namespace kx::tarvel::data {

using common_qor::HotKeyAction;
using input_events::BindableKey;
using input_events::GlobalMouseButton;

/// A key combination is a set: it fires when the keys held equal its keys,
/// in any order. Null, or no entry, means no hotkey / no mouse shortcut.
/// The default holds an entry for every action in both maps.
struct GlobalHotKeys {
  std::unordered_map<HotKeyAction, std::optional<std::vector<BindableKey>>> hotkeys = default_hotkeys();
  std::unordered_map<HotKeyAction, std::optional<GlobalMouseButton>> mouse_shortcuts = default_mouse_shortcuts();

  bool operator==(const GlobalHotKeys&) const = default;

  /// BackToZiVivaz: SuperLeft + KeyE; the other three actions: null.
  static std::unordered_map<HotKeyAction, std::optional<std::vector<BindableKey>>> default_hotkeys();
  /// BackToZiVivaz: Middle; the other three actions: null.
  static std::unordered_map<HotKeyAction, std::optional<GlobalMouseButton>> default_mouse_shortcuts();
};
KX_RECORD(GlobalHotKeys, KX_FIELD(hotkeys), KX_FIELD(mouse_shortcuts))

}  // namespace kx::tarvel::data
