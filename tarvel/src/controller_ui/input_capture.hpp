#pragma once
// What the panel wants of the input, where no GUI engine plugin reports it.
//
// The GUI's engine plugin keeps the engine's `GuiWants` from ImGui's
// want-capture flags at the end of every GUI frame, and the workspace's
// hotkey and navigation systems run only while `plugins::should_block_input`
// (which reads it) is false. A panel driven by an ImGui frame of its own
// (without that plugin) reports the same record with the system below.

#include "engine/gui.hpp"
#include "engine/system.hpp"

namespace tarvel::controller_ui {

/// Keeps `GuiWants` from the open ImGui frame; call after the frame's
/// windows are drawn (nothing when no ImGui frame is open).
void publish_gui_input_wants(kx::engine::ResMut<kx::engine::GuiWants> wants);

}  // namespace tarvel::controller_ui
