#pragma once
// The key-binding editors of the settings window: "Global Hotkey Bindings"
// (system-wide key combinations and mouse shortcuts, `GlobalHotKeys`) and
// "Input Key Bindings" (the renderer's keyboard navigation and its speeds,
// `InputController`).
//
// A binding changes by recording: "🖊 Edit" on a row starts it, the keys
// pressed are collected by `handle_keyboard_input` into the recording
// record, and "💾 Save" stores them; "❌ Cancel" drops them and "🗑 Clear"
// removes the binding. Every stored change is saved at once.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common_qor/hotkey_action.hpp"
#include "controller_ui/panel_types.hpp"
#include "controller_ui/ui.hpp"
#include "data/ui_state.hpp"
#include "input_events/bindable_key.hpp"
#include "input_events/mouse_buttons.hpp"

namespace tarvel::controller_ui {

using kx::common_qor::HotKeyAction;
using kx::input_events::BindableKey;
using kx::input_events::GlobalMouseButton;
using kx::tarvel::data::InputAction;
using kx::tarvel::data::KeyRecording;

/// A key by its key-code name ("KeyW"); a key without a name as
/// "Unidentified" with its platform code in brackets.
std::string key_name(const BindableKey& key);
/// The keys' names joined by " + " in list order.
std::string format_key_combination(const std::vector<BindableKey>& keys);
/// "Press keys..." while nothing is recorded, else the recorded combination.
std::string format_recorded_keys(const std::vector<BindableKey>& keys);
/// The closed text of a mouse shortcut combo: "Left Mouse Button", ...,
/// "Mouse Button: n", or "Not set".
std::string mouse_button_label(const std::optional<GlobalMouseButton>& button);

struct HotkeyRowText {
  HotKeyAction action;
  std::string_view title;
  std::string_view description;
};
/// The global hotkey rows, in row order.
const std::vector<HotkeyRowText>& hotkey_rows();

/// Both headers: "Global Hotkey Bindings", a separator, "Input Key Bindings".
void key_bindings_sections(Ui& ui, GlobalHotKeysValue& hotkeys, InputControllerValue& input_controller,
                           KeyRecording& recording);
void global_hotkeys_section(Ui& ui, GlobalHotKeysValue& hotkeys, KeyRecording& recording);
void input_keys_section(Ui& ui, InputControllerValue& input_controller, KeyRecording& recording);
void hotkey_row(Ui& ui, GlobalHotKeysValue& hotkeys, KeyRecording& recording, const HotkeyRowText& row);
void input_key_row(Ui& ui, InputControllerValue& input_controller, KeyRecording& recording, InputAction action);
void mouse_shortcut_combo(Ui& ui, GlobalHotKeysValue& hotkeys, HotKeyAction action);

}  // namespace tarvel::controller_ui
