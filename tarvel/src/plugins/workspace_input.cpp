#include "plugins/workspace_input.hpp"

namespace tarvel::plugins {

bool should_block_input(kx::engine::Option<kx::engine::Res<kx::engine::GuiWants>> wants) {
  return wants && wants->any();
}

}  // namespace tarvel::plugins
