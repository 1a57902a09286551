#pragma once
// Dear ImGui inside the primary window.
//
//   app.add_plugins(GuiPlugin{});
//   app.add_systems(Schedule::GuiPass, [](Res<GuiContext>) {
//     ImGui::Begin(gui_text("\u2699").c_str()); ... ImGui::End();
//   });
//
// `GuiPlugin` runs one ImGui frame per app frame: it begins in `GuiPass`
// (systems added there after the plugin draw into it), ends in `Last` and
// hands the draw lists to the render world, which draws them over the
// primary window. Input comes from ImGui's GLFW back end. There is no ini
// file: window state lasts for the run only.
//
// Fonts: DejaVu Sans (fonts-dejavu-core) with the symbols of Symbola
// (fonts-symbola) merged in (arrows, letter-like and technical symbols,
// dingbats: the gear, keyboard, information and cross signs among them).
// Without DejaVu Sans the GUI falls back to ImGui's built-in font, and
// without Symbola it draws no symbols; each is logged once at start. This ImGui build stores characters in 16 bits,
// so characters beyond U+FFFF (the emoji of the panel's headers) cannot
// pass through its text functions: the plugin rasterises those it knows
// into private-use characters, and `gui_text` rewrites a text to use them.
// Pass every text that may hold emoji through `gui_text`.

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::engine {

class App;

/// What the GUI wants of the input this frame (a resource; kept by the
/// plugin at the end of every GUI frame, read by the next frame's input
/// systems).
struct GuiWants {
  /// The pointer is over a GUI window.
  bool pointer_over_area = false;
  /// ImGui wants the mouse (`WantCaptureMouse`).
  bool wants_pointer_input = false;
  /// A widget is being dragged or held.
  bool using_pointer = false;
  /// ImGui wants the keyboard (`WantCaptureKeyboard`).
  bool wants_keyboard_input = false;
  /// A popup or context menu is open.
  bool context_menu_open = false;

  bool any() const {
    return pointer_over_area || wants_pointer_input || using_pointer || wants_keyboard_input || context_menu_open;
  }
};

/// Present while the GUI is usable (a resource); systems in `GuiPass` may
/// take it as a parameter to make sure.
struct GuiContext {
  bool platform_ready = false;
};

/// Code points beyond U+FFFF that the GUI font draws (through private-use
/// stand-ins, U+E000 onwards in this order): the settings window's header
/// and exit icons, then the icons of its buttons.
inline constexpr char32_t kGuiWideSymbols[] = {U'\U0001F4BB', U'\U0001F453', U'\U0001F504', U'\U0001F6AA',
                                               U'\U0001F4BE', U'\U0001F58A', U'\U0001F5D1'};

/// `text` with each known wide symbol replaced by its private-use stand-in
/// (U+E000 onwards), ready for ImGui.
std::string gui_text(std::string_view text);

struct GuiPlugin {
  std::string font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::string symbol_font_path = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
  float font_size = 16.0f;
  void build(App& app) const;
};

}  // namespace kx::engine
