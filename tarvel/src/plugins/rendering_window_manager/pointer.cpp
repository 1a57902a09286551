#include "plugins/rendering_window_manager/pointer.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "base/log.hpp"
#include "engine/camera.hpp"
#include "engine/mesh.hpp"
#include "plugins/rendering_window_manager/layout.hpp"
#include "plugins/rendering_window_manager/screens.hpp"

namespace kx::tarvel::rendering_window_manager {

namespace {

using namespace kx::engine;
using plugins::AppState;

constexpr std::string_view kLog = "plugins::rendering_window_manager::pointer";

/// The extent of a screen and its descendants: only the two corners c - e
/// and c + e of each box are placed, and they are not sorted, so a turned
/// screen can have a negative width or height.
void grow_extent(World& world, Entity e, Vec3& min, Vec3& max) {
  const Aabb* box = world.get<Aabb>(e);
  const GlobalTransform* g = world.get<GlobalTransform>(e);
  if (box != nullptr && g != nullptr) {
    min = glm::min(min, g->transform_point(box->center - box->half_extents));
    max = glm::max(max, g->transform_point(box->center + box->half_extents));
  }
  if (const Children* children = world.get<Children>(e)) {
    for (Entity child : children->entities) grow_extent(world, child, min, max);
  }
}

}  // namespace

std::int64_t click_duration_millis(Duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

std::optional<glm::vec2> pointer_pos(World& world, Entity screen, glm::vec2 pointer) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  Vec3 min(inf), max(-inf);
  grow_extent(world, screen, min, max);
  const float w = max.x - min.x;
  const float h = max.y - min.y;

  const GlobalTransform* placed = world.get<GlobalTransform>(screen);
  const auto* info = world.get<plugins::VideoRendererInfo>(screen);
  if (placed == nullptr || info == nullptr) {
    KX_ERROR(kLog, "Display view not found in pointer_pos");
    return std::nullopt;
  }
  const Mat4 local_from_world = glm::inverse(placed->matrix);
  const Vec3 origin_of_screen = placed->translation();
  const Vec3 normal = glm::normalize(Vec3(placed->matrix[2]));

  auto* cameras = world.storage<Camera>();
  const std::size_t camera_count = cameras != nullptr ? cameras->size() : 0;
  for (std::size_t i = 0; i < camera_count; ++i) {
    const GlobalTransform* camera_transform = world.get<GlobalTransform>(cameras->entity_at(i));
    if (camera_transform == nullptr) continue;
    const auto ray = cameras->at(i).viewport_to_world(*camera_transform, pointer);
    if (!ray) {
      KX_ERROR(kLog, "Ray not found in pointer_to_display_uv");
      continue;
    }
    const float d = glm::dot(ray->direction, normal);
    const float t = std::fabs(d) > kFloatEpsilon ? glm::dot(origin_of_screen - ray->origin, normal) / d : 0.0f;
    if (std::fabs(d) <= kFloatEpsilon || !(t > kFloatEpsilon)) {
      KX_ERROR(kLog, "Plane not found in pointer_to_display_uv");
      continue;
    }
    const Vec3 local = Vec3(local_from_world * glm::vec4(ray->at(t), 1.0f));
    const Vec3 n = glm::normalize(Vec3(local_from_world * glm::vec4(normal, 0.0f)));
    const Vec3 a = glm::abs(n);
    float u_coord = local.x, v_coord = local.y;
    if (!(a.z >= a.x && a.z >= a.y)) {
      v_coord = local.z;
      u_coord = a.x >= a.y ? local.y : local.x;
    }
    const float u = (u_coord + w / 2) / w;
    const float v = (v_coord + h / 2) / h;
    if (u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f) {
      return glm::vec2(u * static_cast<float>(info->capture_width), (1.0f - v) * static_cast<float>(info->capture_height));
    }
    KX_ERROR(kLog, "Outside plane bounds in {},{}", u, v);
  }
  return std::nullopt;
}

std::optional<std::pair<Entity, glm::vec2>> pointer_to_display_uv(World& world, Entity hit, glm::vec2 pointer) {
  const auto screen = screen_of_entity(world, hit);
  if (!screen) {
    KX_ERROR(kLog, "Display entity not found in pointer_to_display_uv");
    return std::nullopt;
  }
  const auto point = pointer_pos(world, *screen, pointer);
  if (!point) {
    KX_ERROR(kLog, "Pointer position not found in pointer_to_display_uv");
    return std::nullopt;
  }
  return std::pair{*screen, *point};
}

void pointer_click(On<Pointer<Click>> click, World& world) {
  const std::int64_t millis = click_duration_millis(click->event.duration);
  if (millis > kMaxClickMillis) {
    const std::string line = fmt::format("Ignore click, duration too long: {} ms\n", millis);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return;
  }
  const auto found = pointer_to_display_uv(world, click->entity, click->pointer_location);
  // A child mesh of a screen is clicked on behalf of its screen.
  const auto screen = found ? std::optional(found->first) : screen_of_entity(world, click->entity);
  if (!screen) return;
  const auto* info = world.get<plugins::VideoRendererInfo>(*screen);
  const auto* desktop = world.get_resource<ScreenDesktop>();
  if (info == nullptr || desktop == nullptr) return;
  auto moved = move_cursor_to_display_monitor(*desktop, info->rendering_window,
                                              found ? std::optional(found->second) : std::nullopt, false);
  if (!moved) world.trigger(plugins::ShowPopupTrigger{std::move(moved.error())});
}

void pointer_down(On<Pointer<Press>> press, ResMut<AppState> app_state) {
  if (!app_state->show_screens) return;
  app_state->grabbed_entity = press->entity;
}

ScreenOutline screen_outline(const plugins::VideoRendererInfo& info, const Transform& transform) {
  const float c = std::clamp(info.curvature, 0.0f, 1.0f);
  const float arc = c * kPi;
  const float radius = info.width / arc;
  const std::uint32_t n = std::clamp(saturate_u32(std::floor(std::max(c, 0.1f) * info.width * 10.0f)), 4u, 64u);
  const bool flat = std::fabs(arc) < kFloatEpsilon;
  ScreenOutline outline;
  for (std::uint32_t i = 0; i <= n; ++i) {
    const float s = static_cast<float>(i) / static_cast<float>(n) - 0.5f;
    float x = s * info.width, z = 0.0f;
    if (!flat) {
      const float angle = s * arc;
      x = radius * std::sin(angle);
      z = -radius * (1.0f - std::cos(angle));
    }
    outline.top.push_back(transform.transform_point(Vec3(x, info.height / 2, z)));
    outline.bottom.push_back(transform.transform_point(Vec3(x, -info.height / 2, z)));
  }
  return outline;
}

void highlight_frame(Res<AppState> app_state, Query<Entity, Transform, plugins::VideoRendererInfo> screens,
                     Gizmos<> gizmos) {
  if (!app_state->grabbed_entity) return;
  const Color green = Color::srgb_u8(0, 128, 0);
  for (auto [entity, transform, info] : screens) {
    if (entity != *app_state->grabbed_entity) continue;
    const ScreenOutline outline = screen_outline(info, transform);
    gizmos.line(outline.top.front(), outline.bottom.front(), green);
    gizmos.line(outline.top.back(), outline.bottom.back(), green);
    gizmos.linestrip(outline.top, green);
    gizmos.linestrip(outline.bottom, green);
  }
}

}  // namespace kx::tarvel::rendering_window_manager
