#pragma once
// An infinite ground grid in an entity's local XZ plane (y = 0 through its
// transform), with minor and major lines, coloured X and Z axes and a fade
// with distance from the camera. Drawn by the render back end.

#include <cstdint>

#include "engine/color.hpp"

namespace kx::engine {

struct InfiniteGrid {
  float spacing = 1.0f;
  std::uint32_t major_every = 10;
  float fadeout_distance = 100.0f;
  Color minor_color = Color::srgb(0.25f, 0.25f, 0.25f, 0.5f);
  Color major_color = Color::srgb(0.5f, 0.5f, 0.5f, 0.8f);
  Color x_axis_color = Color::srgb(1.0f, 0.2f, 0.2f);
  Color z_axis_color = Color::srgb(0.2f, 0.2f, 1.0f);
};

}  // namespace kx::engine
