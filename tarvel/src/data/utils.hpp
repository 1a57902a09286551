#pragma once
// The developer grid of the workspace (`--show-debug-grid`).

#include "engine/system.hpp"

namespace kx::tarvel::data {

/// Grid scale of the developer grid: lines 2 units apart.
inline constexpr float kDebugGridScale = 2.0f;

/// Start-up system: spawns one infinite grid with the engine's settings but
/// the grid scale `kDebugGridScale`.
void show_infinite_grid(kx::engine::Commands commands);

}  // namespace kx::tarvel::data
