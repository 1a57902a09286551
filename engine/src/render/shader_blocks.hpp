#pragma once
// What the shaders in engine/src/render/shaders read, shared by the back
// ends: the std140 uniform blocks and vertex layouts, mirrored from the
// GLSL, and how a frame's views fill them. Keeping one copy means both
// back ends feed the shaders the same values.
#include <cstdint>
#include <cstring>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/render/render_backend.hpp"

namespace kx::engine::shader_blocks {

using Mat4 = glm::mat4;

// std140 blocks, mirrored from the shaders.
struct ViewBlock {
  Mat4 clip_from_world;
  glm::vec4 camera_position;
  glm::vec4 ambient;
  glm::vec4 light_direction[4];
  glm::vec4 light_color[4];
  glm::ivec4 light_count;
  glm::vec4 viewport;
};
struct DrawBlock {
  Mat4 world_from_local;
  Mat4 normal_from_local;
  glm::vec4 base_color;
  glm::ivec4 flags;
  glm::vec4 params;
};
struct GridBlock {
  Mat4 world_from_clip;
  Mat4 clip_from_world;
  Mat4 local_from_world;
  Mat4 world_from_local;
  glm::vec4 camera_position;
  glm::vec4 params;
  glm::vec4 minor_color, major_color, x_axis_color, z_axis_color;
};
struct ScreenBlock {
  glm::vec4 target_size;
};
struct ResolveBlock {
  glm::ivec4 flags;
};
static_assert(sizeof(ViewBlock) == 256 && sizeof(DrawBlock) == 176 && sizeof(GridBlock) == 352);

/// One gizmo segment (line.vert.glsl's per-instance attributes).
struct LineInstance {
  float a[3], b[3], ca[4], cb[4], width;
};
static_assert(sizeof(LineInstance) == 60);

/// A UI vertex (ui.vert.glsl): pixel position, uv, linear colour.
struct UiVertex {
  float position[2], uv[2], color[4];
};
static_assert(sizeof(UiVertex) == 32);
static_assert(sizeof(GuiVertex) == 20);

inline glm::vec4 to_vec4(const Color& c) { return glm::vec4(c.r, c.g, c.b, c.a); }

/// `clip_from_world` in the back end's clip space: `clip_correction` maps
/// OpenGL clip space to it (identity for OpenGL).
inline ViewBlock view_block(const ExtractedView& view, const Mat4& clip_correction) {
  ViewBlock vb{};
  vb.clip_from_world = clip_correction * view.clip_from_view * view.view_from_world;
  vb.camera_position = glm::vec4(view.camera_position, 1.0f);
  vb.ambient = to_vec4(view.ambient);
  const std::size_t n = std::min<std::size_t>(view.directional_lights.size(), 4);
  for (std::size_t i = 0; i < n; ++i) {
    vb.light_direction[i] = glm::vec4(view.directional_lights[i].direction, 0.0f);
    vb.light_color[i] = glm::vec4(view.directional_lights[i].color, 0.0f);
  }
  vb.light_count = glm::ivec4(static_cast<int>(n), 0, 0, 0);
  vb.viewport = glm::vec4(view.target_size.x, view.target_size.y, 0, 0);
  return vb;
}

inline DrawBlock draw_block(const DrawItem& item) {
  DrawBlock b{};
  b.world_from_local = item.world_from_local;
  b.normal_from_local = Mat4(glm::transpose(glm::inverse(glm::mat3(item.world_from_local))));
  b.base_color = to_vec4(item.material.base_color);
  b.flags = glm::ivec4(item.material.base_color_texture ? 1 : 0, item.material.unlit ? 1 : 0, 0, 0);
  b.params = glm::vec4(item.material.reflectance, 0, 0, 0);
  return b;
}

/// The grid of a view that has one (see `view_block` for the correction).
inline GridBlock grid_block(const ExtractedView& view, const Mat4& clip_correction) {
  const GridParams& g = *view.grid;
  GridBlock b{};
  const Mat4 clip_from_world = clip_correction * view.clip_from_view * view.view_from_world;
  b.world_from_clip = glm::inverse(clip_from_world);
  b.clip_from_world = clip_from_world;
  b.local_from_world = glm::inverse(g.world_from_local);
  b.world_from_local = g.world_from_local;
  b.camera_position = glm::vec4(view.camera_position, 1.0f);
  b.params = glm::vec4(g.spacing > 0 ? g.spacing : 1.0f, static_cast<float>(std::max<std::uint32_t>(g.major_every, 1)),
                       g.fadeout_distance > 0 ? g.fadeout_distance : 1.0f, 0.0f);
  b.minor_color = to_vec4(g.minor_color);
  b.major_color = to_vec4(g.major_color);
  b.x_axis_color = to_vec4(g.x_axis_color);
  b.z_axis_color = to_vec4(g.z_axis_color);
  return b;
}

/// A view's gizmo lines, split into depth-tested ones and ones on top.
struct LineSets {
  std::vector<LineInstance> tested, on_top;
};
inline LineSets line_sets(const ExtractedView& view) {
  LineSets sets;
  for (const GizmoLine& l : view.lines) {
    LineInstance li{{l.a.x, l.a.y, l.a.z},
                    {l.b.x, l.b.y, l.b.z},
                    {l.color_a.r, l.color_a.g, l.color_a.b, l.color_a.a},
                    {l.color_b.r, l.color_b.g, l.color_b.b, l.color_b.a},
                    l.width};
    (l.depth_test ? sets.tested : sets.on_top).push_back(li);
  }
  return sets;
}

/// Six vertices (two triangles) per UI quad, in list order.
inline std::vector<UiVertex> ui_vertices(const ExtractedView& view) {
  std::vector<UiVertex> vertices;
  vertices.reserve(view.ui.size() * 6);
  for (const UiQuad& q : view.ui) {
    const float c[4] = {q.color.r, q.color.g, q.color.b, q.color.a};
    auto v = [&](float x, float y, float u, float w) {
      vertices.push_back(UiVertex{{x, y}, {u, w}, {c[0], c[1], c[2], c[3]}});
    };
    v(q.min.x, q.min.y, q.uv_min.x, q.uv_min.y);
    v(q.max.x, q.min.y, q.uv_max.x, q.uv_min.y);
    v(q.max.x, q.max.y, q.uv_max.x, q.uv_max.y);
    v(q.min.x, q.min.y, q.uv_min.x, q.uv_min.y);
    v(q.max.x, q.max.y, q.uv_max.x, q.uv_max.y);
    v(q.min.x, q.max.y, q.uv_min.x, q.uv_max.y);
  }
  return vertices;
}

/// Runs of consecutive UI quads sharing a texture: [begin, end) quad indices.
template <class F>
void for_each_ui_run(const ExtractedView& view, F draw) {
  std::size_t start = 0;
  for (std::size_t i = 1; i <= view.ui.size(); ++i) {
    if (i < view.ui.size() && view.ui[i].texture == view.ui[start].texture) continue;
    draw(view.ui[start].texture, start, i);
    start = i;
  }
}

/// Whether a GUI command's indices lie within its list (with the vertex
/// offset applied); malformed commands are skipped.
inline bool gui_command_in_bounds(const GuiDrawList& list, const GuiCommand& c) {
  if (static_cast<std::size_t>(c.index_offset) + c.index_count > list.indices.size()) return false;
  for (std::uint32_t i = c.index_offset; i < c.index_offset + c.index_count; ++i) {
    if (std::size_t{list.indices[i]} + c.vertex_offset >= list.vertices.size()) return false;
  }
  return true;
}

}  // namespace kx::engine::shader_blocks
