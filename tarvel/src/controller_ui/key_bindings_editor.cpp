#include "controller_ui/key_bindings_editor.hpp"

#include <array>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "controller_ui/panel_controls.hpp"

namespace tarvel::controller_ui {

namespace gmb = kx::input_events::global_mouse_button;
using kx::tarvel::data::GlobalHotKeys;
using kx::tarvel::data::InputController;

namespace {

const ImVec4 kRecordingColor(1.0f, 1.0f, 0.0f, 1.0f);

// Ways a recording ends from its Save / Cancel / Clear line.
enum class RecordingEnd { None, Save, Cancel, Clear };

RecordingEnd recording_buttons(Ui& ui) {
  RecordingEnd end = RecordingEnd::None;
  if (ui.button("\U0001F4BE Save")) end = RecordingEnd::Save;
  ui.same_line();
  if (ui.button("\u274C Cancel")) end = RecordingEnd::Cancel;
  ui.same_line();
  if (ui.button("\U0001F5D1 Clear")) end = RecordingEnd::Clear;
  return end;
}

// The binding line of a row; true when its "🖊 Edit" was clicked.
bool binding_line(Ui& ui, std::string_view title, std::string_view description, const std::string& binding,
                  bool recording) {
  ImGui::BeginGroup();
  title_and_description(ui, title, description);
  ImGui::EndGroup();
  ui.same_line(20.0f);
  if (recording) {
    ui.colored_label(kRecordingColor, binding);
    return false;
  }
  ui.label(binding);
  ui.same_line();
  return ui.button("\U0001F58A Edit");
}

struct MouseChoice {
  std::string_view item;
  std::optional<GlobalMouseButton> value;
};

const std::array<MouseChoice, 11>& mouse_choices() {
  static const std::array<MouseChoice, 11> choices{
      MouseChoice{"Left", GlobalMouseButton{gmb::Left{}}},
      MouseChoice{"Right", GlobalMouseButton{gmb::Right{}}},
      MouseChoice{"Middle", GlobalMouseButton{gmb::Middle{}}},
      MouseChoice{"Other (0)", GlobalMouseButton{gmb::Unknown{0}}},
      MouseChoice{"Other (1)", GlobalMouseButton{gmb::Unknown{1}}},
      MouseChoice{"Other (2)", GlobalMouseButton{gmb::Unknown{2}}},
      MouseChoice{"Other (3)", GlobalMouseButton{gmb::Unknown{3}}},
      MouseChoice{"Other (4)", GlobalMouseButton{gmb::Unknown{4}}},
      MouseChoice{"Other (5)", GlobalMouseButton{gmb::Unknown{5}}},
      MouseChoice{"Other (6)", GlobalMouseButton{gmb::Unknown{6}}},
      MouseChoice{"Not set", std::nullopt},
  };
  return choices;
}

}  // namespace

std::string key_name(const BindableKey& key) { return kx::debug(key); }

std::string format_key_combination(const std::vector<BindableKey>& keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += " + ";
    out += key_name(keys[i]);
  }
  return out;
}

std::string format_recorded_keys(const std::vector<BindableKey>& keys) {
  return keys.empty() ? std::string("Press keys...") : format_key_combination(keys);
}

std::string mouse_button_label(const std::optional<GlobalMouseButton>& button) {
  if (!button) return "Not set";
  return std::visit(
      [](const auto& b) -> std::string {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, gmb::Left>) {
          return "Left Mouse Button";
        } else if constexpr (std::is_same_v<B, gmb::Right>) {
          return "Right Mouse Button";
        } else if constexpr (std::is_same_v<B, gmb::Middle>) {
          return "Middle Mouse Button";
        } else {
          return fmt::format("Mouse Button: {}", b.value);
        }
      },
      *button);
}

const std::vector<HotkeyRowText>& hotkey_rows() {
  static const std::vector<HotkeyRowText> rows{
      {HotKeyAction::BackToZiVivaz, "Back to ZI Vivaz", "Return focus to ZI vivaz window"},
      {HotKeyAction::BringAppToCurrentDisplay, "Bring App To CurrentDisplay", "Bring the app to your current display"},
      {HotKeyAction::Recenter, "Recenter", "Recenter the cursor"},
      {HotKeyAction::TogglePause3dof, "Toggle 3DOF tracking", "Turn on/off glasses 3DOF tracking"},
  };
  return rows;
}

void mouse_shortcut_combo(Ui& ui, GlobalHotKeysValue& hotkeys, HotKeyAction action) {
  std::optional<GlobalMouseButton> current;
  const auto& shortcuts = hotkeys.get().mouse_shortcuts;
  if (auto it = shortcuts.find(action); it != shortcuts.end()) current = it->second;

  std::optional<std::optional<GlobalMouseButton>> chosen;
  ui.label("Mouse Button:");
  ui.same_line();
  ui.combo(fmt::format("##mouse_button_{}", kx::enum_name(action)), mouse_button_label(current), [&] {
    for (const MouseChoice& c : mouse_choices()) {
      if (ui.item(c.item, c.value == current)) chosen.emplace(c.value);
    }
  });
  if (!chosen || *chosen == current) return;
  print_line("Mouse shortcut changed to: " + kx::debug(*chosen));
  // "Not set" keeps the action's entry, without a button.
  (void)hotkeys.update([&](GlobalHotKeys& h) { h.mouse_shortcuts[action] = *chosen; });
}

void hotkey_row(Ui& ui, GlobalHotKeysValue& hotkeys, KeyRecording& recording, const HotkeyRowText& row) {
  ui.with_id(fmt::format("hotkey_{}", kx::enum_name(row.action)), [&] {
    const bool recorded = recording.editing_hotkey == row.action;
    std::string binding = "Not set";
    if (recorded) {
      binding = format_recorded_keys(recording.recorded_keys);
    } else if (auto it = hotkeys.get().hotkeys.find(row.action); it != hotkeys.get().hotkeys.end() && it->second) {
      binding = format_key_combination(*it->second);
    }
    if (binding_line(ui, row.title, row.description, binding, recorded)) {
      recording.editing_hotkey = row.action;
      recording.recorded_keys.clear();
    }
    mouse_shortcut_combo(ui, hotkeys, row.action);
    if (!recorded) return;
    switch (recording_buttons(ui)) {
      case RecordingEnd::None:
        return;
      case RecordingEnd::Save:
        // An empty combination is stored too: that hotkey never fires.
        (void)hotkeys.update([&](GlobalHotKeys& h) { h.hotkeys[row.action] = recording.recorded_keys; });
        break;
      case RecordingEnd::Cancel:
        break;
      case RecordingEnd::Clear:
        (void)hotkeys.update([&](GlobalHotKeys& h) { h.hotkeys.erase(row.action); });
        break;
    }
    recording.stop();
  });
}

void input_key_row(Ui& ui, InputControllerValue& input_controller, KeyRecording& recording, InputAction action) {
  ui.with_id(fmt::format("input_{}", kx::enum_name(action)), [&] {
    const bool recorded = recording.editing_input_action == action;
    std::string binding = "Not set";
    if (recorded) {
      binding = format_recorded_keys(recording.recorded_keys);
    } else if (auto keys = kx::tarvel::data::keys_for_action(input_controller.get(), action)) {
      binding = format_key_combination(*keys);
    }
    if (binding_line(ui, input_action_title(action), input_action_description(action), binding, recorded)) {
      recording.editing_input_action = action;
      recording.recorded_keys.clear();
    }
    if (!recorded) return;
    switch (recording_buttons(ui)) {
      case RecordingEnd::None:
        return;
      case RecordingEnd::Save:
        // Saving nothing keeps the old keys: an action always keeps a key.
        if (!recording.recorded_keys.empty()) {
          (void)input_controller.update(
              [&](InputController& c) { c.key_bindings[action] = recording.recorded_keys; });
        }
        break;
      case RecordingEnd::Cancel:
        break;
      case RecordingEnd::Clear:
        (void)input_controller.update([&](InputController& c) { c.key_bindings.erase(action); });
        break;
    }
    recording.stop();
  });
}

void global_hotkeys_section(Ui& ui, GlobalHotKeysValue& hotkeys, KeyRecording& recording) {
  for (const HotkeyRowText& row : hotkey_rows()) hotkey_row(ui, hotkeys, recording, row);
  ui.separator();
  if (recording.show_key_binding_help) {
    ui.label("Supported modifiers: Ctrl, Alt, Shift, Super");
    ui.label("Click on edit to change the hotkey");
    ui.label("Press edit-save to save the hotkey");
    ui.label("Press clear to remove the hotkey");
    ui.separator();
  }
  // A reset leaves a recording running.
  if (ui.button("\U0001F504 Reset to Defaults")) (void)hotkeys.revert();
  ui.same_line();
  if (ui.button("\u2139 Help")) recording.show_key_binding_help = !recording.show_key_binding_help;
}

void input_keys_section(Ui& ui, InputControllerValue& input_controller, KeyRecording& recording) {
  ui.collapsing("Sensitivity", [&] { sensitivity_sliders(ui, input_controller); });
  ui.separator();
  ui.collapsing("Instructions", [&] { instruction_lines(ui); });
  ui.separator();
  for (std::size_t i = 0; i <= static_cast<std::size_t>(InputAction::SyncDisplaysPositions); ++i) {
    input_key_row(ui, input_controller, recording, static_cast<InputAction>(i));
  }
  if (ui.button("\U0001F504 Reset to Defaults")) (void)input_controller.revert();
}

void key_bindings_sections(Ui& ui, GlobalHotKeysValue& hotkeys, InputControllerValue& input_controller,
                           KeyRecording& recording) {
  ui.collapsing("Global Hotkey Bindings", [&] { global_hotkeys_section(ui, hotkeys, recording); });
  ui.separator();
  ui.collapsing("Input Key Bindings", [&] { input_keys_section(ui, input_controller, recording); });
}

}  // namespace tarvel::controller_ui
