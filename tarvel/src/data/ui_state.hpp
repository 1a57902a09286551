#pragma once
// `UiState`: the transient state of the in-renderer settings panel (not
// persisted; every run starts from the defaults below).
//
// Field order and start values: the display-size texts "1920" and "1080",
// the display-setup name (empty; the set-up writes the name of a saved setup
// it activates), the key-recording record (an empty key list, help hidden,
// no hotkey row and no input row being recorded) and the size preset
// (Custom, the last of the nine presets).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common_qor/hotkey_action.hpp"
#include "data/input_controller.hpp"
#include "input_events/bindable_key.hpp"

namespace kx::tarvel::data {

/// The size offered for a new virtual display.
enum class DisplaySizePreset {
  R1920x1080,
  R1600x900,
  R1440x900,
  R1366x768,
  R1280x800,
  R1280x720,
  R1024x768,
  R800x600,
  Custom,
};

struct DisplaySizeFacts {
  DisplaySizePreset preset;
  std::string_view label;
  int width;
  int height;
};

/// Every preset with its label and the size it sets, in value order
/// (Custom last; it sets 1920 x 1080).
inline constexpr std::array kDisplaySizePresets{
    DisplaySizeFacts{DisplaySizePreset::R1920x1080, "1920x1080", 1920, 1080},
    DisplaySizeFacts{DisplaySizePreset::R1600x900, "1600x900", 1600, 900},
    DisplaySizeFacts{DisplaySizePreset::R1440x900, "1440x900", 1440, 900},
    DisplaySizeFacts{DisplaySizePreset::R1366x768, "1366x768", 1366, 768},
    DisplaySizeFacts{DisplaySizePreset::R1280x800, "1280x800", 1280, 800},
    DisplaySizeFacts{DisplaySizePreset::R1280x720, "1280x720", 1280, 720},
    DisplaySizeFacts{DisplaySizePreset::R1024x768, "1024x768", 1024, 768},
    DisplaySizeFacts{DisplaySizePreset::R800x600, "800x600", 800, 600},
    DisplaySizeFacts{DisplaySizePreset::Custom, "Custom", 1920, 1080},
};

inline constexpr const DisplaySizeFacts& display_size_facts(DisplaySizePreset p) {
  return kDisplaySizePresets[static_cast<std::size_t>(p)];
}

/// The keys being recorded for a binding and which row records them. The
/// key-binding editor receives this record as a whole.
struct KeyRecording {
  /// Keys pressed since recording started, each once, in the order first
  /// pressed.
  std::vector<input_events::BindableKey> recorded_keys;
  /// The "Help" lines of the global hotkey editor are shown.
  bool show_key_binding_help = false;
  /// The global hotkey row being recorded.
  std::optional<common_qor::HotKeyAction> editing_hotkey;
  /// The input key row being recorded.
  std::optional<InputAction> editing_input_action;

  /// A row of either editor is being recorded.
  bool is_capturing() const { return editing_hotkey.has_value() || editing_input_action.has_value(); }
  /// Appends `key` unless it was recorded already.
  void record(const input_events::BindableKey& key) {
    for (const auto& k : recorded_keys) {
      if (k == key) return;
    }
    recorded_keys.push_back(key);
  }
  /// Ends the recording of both editors and forgets the keys.
  void stop() {
    editing_hotkey.reset();
    editing_input_action.reset();
    recorded_keys.clear();
  }
};

struct UiState {
  std::string display_width_text = "1920";
  std::string display_height_text = "1080";
  /// Name under which the current screens are saved; the set-up writes the
  /// name of a saved setup when it activates one.
  std::string layout_setup_name;
  KeyRecording key_recording;
  DisplaySizePreset display_size_preset = DisplaySizePreset::Custom;
};

}  // namespace kx::tarvel::data
