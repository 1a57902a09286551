#include "data/utils.hpp"

#include "engine/grid.hpp"

namespace kx::tarvel::data {

bool should_block_input(kx::engine::Option<kx::engine::Res<kx::engine::GuiWants>> wants) {
  return wants && wants->any();
}

void show_infinite_grid(kx::engine::Commands commands) {
  commands.spawn(kx::engine::InfiniteGrid{.spacing = kDebugGridScale}, kx::engine::Transform{});
}

}  // namespace kx::tarvel::data
