#include "engine/picking.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "engine/app.hpp"
#include "engine/asset.hpp"
#include "engine/camera.hpp"
#include "engine/mesh.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"

namespace kx::engine {

namespace {

// Slab test of a ray against a local box; the entry distance or nothing.
std::optional<float> ray_box(const Vec3& o, const Vec3& d, const Aabb& box) {
  float tmin = 0.0f, tmax = std::numeric_limits<float>::max();
  for (int i = 0; i < 3; ++i) {
    const float lo = box.center[i] - box.half_extents[i], hi = box.center[i] + box.half_extents[i];
    if (std::abs(d[i]) < 1e-12f) {
      if (o[i] < lo || o[i] > hi) return std::nullopt;
      continue;
    }
    float t1 = (lo - o[i]) / d[i], t2 = (hi - o[i]) / d[i];
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return std::nullopt;
  }
  return tmin;
}

struct PressState {
  std::optional<Entity> entity;
  Duration at{0};
};

struct PickingState {
  std::array<PressState, 3> presses;
};

template <class E>
void send(World& world, Entity target, glm::vec2 location, E event) {
  Pointer<E> ev{target, location, std::move(event)};
  for (Entity e = target; world.is_alive(e);) {
    world.trigger_targets(ev, e);
    if (!ev.propagates()) break;
    const Parent* p = world.get<Parent>(e);
    if (p == nullptr) break;
    e = p->entity;
  }
}

void pointer_events(World& world) {
  auto& state = world.init_resource<PickingState>();
  auto& hit_res = world.init_resource<PointerHit>();
  hit_res = PointerHit{};
  if (const auto* blocked = world.get_resource<PickingBlocked>(); blocked != nullptr && blocked->value) return;
  const auto window = primary_window(world);
  if (!window) return;
  const Window* w = world.get<Window>(*window);
  if (w == nullptr || !w->cursor_position()) return;
  const glm::vec2 location = *w->cursor_position();
  // Cameras on the primary window, highest order first (drawn on top).
  std::vector<std::pair<int, Entity>> cameras;
  if (auto* s = world.storage<Camera>()) {
    for (std::size_t i = 0; i < s->size(); ++i) {
      const Camera& c = s->at(i);
      const auto* win = std::get_if<RenderTarget::Window>(&c.target.value);
      const bool on_primary = std::holds_alternative<RenderTarget::PrimaryWindow>(c.target.value) ||
                              (win != nullptr && win->entity == *window);
      if (c.is_active && on_primary) cameras.emplace_back(c.order, s->entity_at(i));
    }
  }
  std::sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [order, camera] : cameras) {
    if (auto hit = pick_mesh(world, camera, location)) {
      hit_res = PointerHit{hit->first, hit->second, location};
      break;
    }
  }
  const auto* buttons = world.get_resource<ButtonInput<MouseButton>>();
  if (buttons == nullptr) return;
  const std::array<std::pair<MouseButton, PointerButton>, 3> map{{{MouseButton::Left, PointerButton::Primary},
                                                                  {MouseButton::Right, PointerButton::Secondary},
                                                                  {MouseButton::Middle, PointerButton::Middle}}};
  const Duration now = world.init_resource<Time>().elapsed();
  for (std::size_t i = 0; i < map.size(); ++i) {
    const auto [mouse, button] = map[i];
    // Copies: observers may change the resources.
    const bool pressed = buttons->just_pressed(mouse);
    const bool released = buttons->just_released(mouse);
    const PointerHit hit = hit_res;
    if (pressed) {
      state.presses[i] = PressState{hit.entity, now};
      if (hit.entity) send(world, *hit.entity, hit.location, Press{button, hit.hit});
    }
    if (released) {
      const PressState press = world.init_resource<PickingState>().presses[i];
      world.init_resource<PickingState>().presses[i] = PressState{};
      if (hit.entity) {
        send(world, *hit.entity, hit.location, Release{button, hit.hit});
        if (press.entity && *press.entity == *hit.entity) {
          send(world, *hit.entity, hit.location, Click{button, hit.hit, now - press.at});
        }
      }
    }
  }
}

}  // namespace

std::optional<std::pair<Entity, HitData>> pick_mesh(World& world, Entity camera_entity, glm::vec2 location) {
  const Camera* camera = world.get<Camera>(camera_entity);
  const GlobalTransform* camera_transform = world.get<GlobalTransform>(camera_entity);
  const auto* meshes = world.get_resource<Assets<Mesh>>();
  auto* entities = world.storage<Mesh3d>();
  if (camera == nullptr || camera_transform == nullptr || meshes == nullptr || entities == nullptr) return std::nullopt;
  const auto ray = camera->viewport_to_world(*camera_transform, location);
  if (!ray) return std::nullopt;
  std::optional<std::pair<Entity, HitData>> best;
  for (std::size_t i = 0; i < entities->size(); ++i) {
    const Entity e = entities->entity_at(i);
    const GlobalTransform* g = world.get<GlobalTransform>(e);
    const Mesh* mesh = meshes->get(entities->at(i).handle);
    if (g == nullptr || mesh == nullptr) continue;
    if (const auto* p = world.get<Pickable>(e); p != nullptr && !p->hoverable) continue;
    if (const auto* v = world.get<InheritedVisibility>(e); v != nullptr && !v->value) continue;
    if (const Aabb* box = world.get<Aabb>(e)) {
      const Mat4 inverse = glm::inverse(g->matrix);
      if (!ray_box(Vec3(inverse * glm::vec4(ray->origin, 1.0f)), Vec3(inverse * glm::vec4(ray->direction, 0.0f)), *box)) {
        continue;
      }
    }
    const auto hit = ray_mesh_intersection(ray->origin, ray->direction, *mesh, g->matrix);
    if (!hit || (best && hit->distance >= best->second.depth)) continue;
    best = std::make_pair(e, HitData{camera_entity, hit->distance, hit->point, hit->normal});
  }
  return best;
}

void PickingPlugin::build(App& app) const {
  app.init_resource<PickingState>().init_resource<PointerHit>();
  app.add_systems(Schedule::PreUpdate, pointer_events);
}

}  // namespace kx::engine
