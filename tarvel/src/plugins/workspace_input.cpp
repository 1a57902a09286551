#include "plugins/workspace_input.hpp"

namespace tarvel::plugins {

bool should_block_input(kx::engine::Option<kx::engine::Res<PanelInputState>> panel) {
  if (!panel) return false;
  return panel->pointer_over_area || panel->wants_pointer_input || panel->pointer_in_use ||
         panel->wants_keyboard_input || panel->context_menu_open;
}

}  // namespace tarvel::plugins
