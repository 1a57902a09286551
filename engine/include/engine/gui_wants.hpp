#pragma once
// `GuiWants` of the current ImGui context, for whoever drives its frames
// (the GUI plugin at the end of each frame; tests that drive ImGui by hand).

#include <imgui.h>

#include "engine/gui.hpp"

namespace kx::engine {

/// What the current ImGui context wants of the input, from ImGui's
/// want-capture flags and the state of its windows and widgets; call it
/// with an ImGui context current, after the frame's windows are drawn.
inline GuiWants current_gui_wants() {
  const ImGuiIO& io = ImGui::GetIO();
  GuiWants wants;
  wants.pointer_over_area = ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow);
  wants.wants_pointer_input = io.WantCaptureMouse;
  wants.using_pointer = ImGui::IsAnyItemActive();
  wants.wants_keyboard_input = io.WantCaptureKeyboard;
  wants.context_menu_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  return wants;
}

}  // namespace kx::engine
