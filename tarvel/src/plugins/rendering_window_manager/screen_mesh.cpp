#include "plugins/rendering_window_manager/screen_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugins/rendering_window_manager/layout.hpp"

namespace kx::tarvel::rendering_window_manager {

ScreenMeshData build_screen_mesh(float width, float height, float curvature) {
  const float c = std::clamp(curvature, 0.0f, 1.0f);
  const float arc = kPi * c;
  const float radius = width / arc;
  ScreenMeshData mesh;
  mesh.columns = std::clamp(saturate_u32(std::floor(width * 10.0f * std::max(c, 0.1f))), 4u, 64u);
  mesh.rows = std::max(saturate_u32(std::floor(height * 10.0f)), 1u);
  const bool flat = std::fabs(arc) < kFloatEpsilon;
  const std::uint32_t cols = mesh.columns, rows = mesh.rows;

  const std::size_t vertices = static_cast<std::size_t>(cols + 1) * (rows + 1);
  mesh.positions.reserve(vertices);
  mesh.normals.reserve(vertices);
  mesh.uvs.reserve(vertices);
  for (std::uint32_t j = 0; j <= rows; ++j) {
    for (std::uint32_t i = 0; i <= cols; ++i) {
      const float u = static_cast<float>(i) / static_cast<float>(cols);
      const float v = static_cast<float>(j) / static_cast<float>(rows);
      const float s = u - 0.5f;
      const float y = (v - 0.5f) * height;
      if (flat) {
        mesh.positions.emplace_back(s * width, y, 0.0f);
        mesh.normals.emplace_back(0.0f, 0.0f, -1.0f);
      } else {
        const float t = arc * s;
        mesh.positions.emplace_back(radius * std::sin(t), y, -radius * (1.0f - std::cos(t)));
        // Towards the cylinder's axis, the side the front faces look to.
        mesh.normals.emplace_back(-std::sin(t), 0.0f, -std::cos(t));
      }
      mesh.uvs.emplace_back(u, v);
    }
  }
  mesh.indices.reserve(static_cast<std::size_t>(cols) * rows * 6);
  const std::uint32_t d = cols + 1;
  for (std::uint32_t j = 0; j < rows; ++j) {
    for (std::uint32_t i = 0; i < cols; ++i) {
      const std::uint32_t k = j * d + i;
      mesh.indices.insert(mesh.indices.end(), {k, k + d, k + 1, k + 1, k + d, k + d + 1});
    }
  }
  return mesh;
}

}  // namespace kx::tarvel::rendering_window_manager
