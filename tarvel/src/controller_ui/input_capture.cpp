#include "controller_ui/input_capture.hpp"

#include <imgui.h>

#include "controller_ui/ui.hpp"

namespace tarvel::controller_ui {

void publish_gui_input_wants(kx::engine::ResMut<GuiInputWants> wants) {
  if (!gui_frame_active()) return;
  const ImGuiIO& io = ImGui::GetIO();
  wants->pointer_over_area = ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow);
  wants->wants_pointer_input = io.WantCaptureMouse;
  wants->using_pointer = ImGui::IsAnyItemActive();
  wants->wants_keyboard_input = io.WantCaptureKeyboard;
  wants->context_menu_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

bool should_block_input(kx::engine::Option<kx::engine::Res<GuiInputWants>> wants) {
  return wants && wants->any();
}

}  // namespace tarvel::controller_ui
