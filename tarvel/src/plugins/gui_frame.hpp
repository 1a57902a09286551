#pragma once
// Whether an ImGui frame is open, for systems that draw only inside the GUI
// pass.

#include <imgui.h>
#include <imgui_internal.h>

namespace tarvel::plugins {

/// True while an ImGui frame is open on the current context.
inline bool gui_frame_active() {
  const ImGuiContext* ctx = ImGui::GetCurrentContext();
  return ctx != nullptr && ctx->WithinFrameScope;
}

}  // namespace tarvel::plugins
