#include "data/utils.hpp"

#include "engine/grid.hpp"
#include "engine/transform.hpp"

namespace kx::tarvel::data {

void show_infinite_grid(kx::engine::Commands commands) {
  commands.spawn(kx::engine::InfiniteGrid{.spacing = kDebugGridScale}, kx::engine::Transform{});
}

}  // namespace kx::tarvel::data
