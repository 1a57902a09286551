#pragma once
// Small pieces of the workspace that several plugins share: the run
// condition that keeps keyboard and mouse handling away from the
// in-renderer panel while it has the input, the component of the entities
// the keyboard and mouse move, and the developer grid.

#include <algorithm>

#include "engine/gui.hpp"
#include "engine/system.hpp"
#include "engine/transform.hpp"

namespace kx::tarvel::data {

/// Moved by the keyboard and mouse input controller: the workspace camera
/// and every screen.
struct InputControllableEntity {
  /// The part of the velocity lost per frame when no direction is given;
  /// read through `damping_factor`.
  float damping = 0.5f;
  /// Current movement in units per second.
  kx::engine::Vec3 velocity{0.0f};

  float damping_factor() const { return std::clamp(damping, 0.0f, 1.0f); }
};

/// True while the in-renderer panel wants the pointer or the keyboard
/// (pointer over a panel, pointer input wanted, pointer in use, keyboard
/// input wanted, context menu open). False without a panel.
bool should_block_input(kx::engine::Option<kx::engine::Res<kx::engine::GuiWants>> wants);

/// Grid scale of the developer grid (`--show-debug-grid`): lines 2 units apart.
inline constexpr float kDebugGridScale = 2.0f;

/// Start-up system: spawns one infinite grid with the engine's settings but
/// the grid scale `kDebugGridScale`.
void show_infinite_grid(kx::engine::Commands commands);

}  // namespace kx::tarvel::data
