#pragma once
// The screen mesh: a grid of triangles, flat or bent about the vertical axis
// like a section of a cylinder whose arc length equals the width.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/transform.hpp"

namespace kx::tarvel::rendering_window_manager {

/// Triangle list: position, normal, texture coordinate per vertex; 32-bit
/// indices. Row 0 is the bottom edge (v = 0); front faces face -Z.
struct ScreenMeshData {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::vector<engine::Vec3> positions;
  std::vector<engine::Vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<std::uint32_t> indices;
};

/// `curvature` is clamped to 0 (flat) ... 1 (a half cylinder). Columns:
/// floor(width x 10 x max(curvature, 0.1)) within 4 ... 64; rows:
/// floor(height x 10), at least 1.
ScreenMeshData build_screen_mesh(float width, float height, float curvature);

}  // namespace kx::tarvel::rendering_window_manager
