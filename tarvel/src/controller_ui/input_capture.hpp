#pragma once
// Whether the panel wants the pointer or the keyboard, and the run condition
// that keeps the workspace's hotkeys and navigation away from them.

#include "engine/system.hpp"

namespace tarvel::controller_ui {

/// What the GUI wants of the input (a resource), as ImGui reports it at the
/// end of each GUI frame; read by the next frame's input systems. Its fields
/// are those of the engine's GUI plugin's report, so either may feed it.
struct GuiInputWants {
  /// The pointer is over a GUI window.
  bool pointer_over_area = false;
  /// ImGui wants the mouse (`WantCaptureMouse`).
  bool wants_pointer_input = false;
  /// A widget is being dragged or held.
  bool using_pointer = false;
  /// ImGui wants the keyboard (`WantCaptureKeyboard`), such as while a text
  /// field has the focus.
  bool wants_keyboard_input = false;
  /// A popup or context menu is open.
  bool context_menu_open = false;

  bool any() const {
    return pointer_over_area || wants_pointer_input || using_pointer || wants_keyboard_input || context_menu_open;
  }
};

/// The current ImGui frame's wishes; call after the frame's windows are
/// drawn (nothing when no ImGui frame is open).
void publish_gui_input_wants(kx::engine::ResMut<GuiInputWants> wants);

/// Run condition: true while the panel wants pointer or keyboard input; the
/// hotkey and keyboard-and-mouse navigation systems run only while it is
/// false. False while there is no report.
bool should_block_input(kx::engine::Option<kx::engine::Res<GuiInputWants>> wants);

}  // namespace tarvel::controller_ui
