#include "controller_ui/input_capture.hpp"

#include "controller_ui/ui.hpp"
#include "engine/gui_wants.hpp"

namespace tarvel::controller_ui {

void publish_gui_input_wants(kx::engine::ResMut<kx::engine::GuiWants> wants) {
  if (!gui_frame_active()) return;
  *wants = kx::engine::current_gui_wants();
}

}  // namespace tarvel::controller_ui
