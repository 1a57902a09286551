#include "engine/visibility.hpp"

#include <cmath>
#include <vector>

#include "engine/app.hpp"
#include "engine/asset.hpp"
#include "engine/ui.hpp"

namespace kx::engine {

Frustum Frustum::from_clip_from_world(const Mat4& m) {
  // Gribb–Hartmann: rows of the matrix combined; glm is column-major, so
  // row r is (m[0][r], m[1][r], m[2][r], m[3][r]).
  auto row = [&](int r) { return glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
  Frustum f;
  f.planes[0] = row(3) + row(0);
  f.planes[1] = row(3) - row(0);
  f.planes[2] = row(3) + row(1);
  f.planes[3] = row(3) - row(1);
  f.planes[4] = row(3) + row(2);
  f.planes[5] = row(3) - row(2);
  for (auto& p : f.planes) {
    const float len = glm::length(glm::vec3(p));
    if (len > 0.0f) p /= len;
  }
  return f;
}

bool Frustum::intersects_obb(const Aabb& aabb, const Mat4& world_from_local) const {
  const Vec3 center = Vec3(world_from_local * glm::vec4(aabb.center, 1.0f));
  const Vec3 ax = Vec3(world_from_local[0]) * aabb.half_extents.x;
  const Vec3 ay = Vec3(world_from_local[1]) * aabb.half_extents.y;
  const Vec3 az = Vec3(world_from_local[2]) * aabb.half_extents.z;
  for (const auto& p : planes) {
    const Vec3 n(p);
    const float radius = std::abs(glm::dot(n, ax)) + std::abs(glm::dot(n, ay)) + std::abs(glm::dot(n, az));
    if (glm::dot(n, center) + p.w + radius < 0.0f) return false;
  }
  return true;
}

namespace {

void update_mesh_aabbs(World& world) {
  auto* meshes_store = world.get_resource<Assets<Mesh>>();
  auto* meshes = world.storage<Mesh3d>();
  if (meshes_store == nullptr || meshes == nullptr) return;
  std::vector<std::pair<Entity, Mesh3d>> todo;
  for (std::size_t i = 0; i < meshes->size(); ++i) todo.emplace_back(meshes->entity_at(i), meshes->at(i));
  for (auto& [e, m] : todo) {
    const auto version = meshes_store->version(m.handle.id);
    const AabbSource* src = world.get<AabbSource>(e);
    if (src != nullptr && src->mesh == m.handle.id && src->version == version) continue;
    if (const Mesh* mesh = meshes_store->get(m.handle)) {
      if (auto box = mesh->compute_aabb()) {
        world.insert(e, *box, AabbSource{m.handle.id, version});
        continue;
      }
    }
    world.remove<Aabb>(e);
    world.insert(e, AabbSource{m.handle.id, version});
  }
}

void propagate_visibility(World& world) {
  auto* vis = world.storage<Visibility>();
  if (vis == nullptr) return;
  std::vector<Entity> entities;
  for (std::size_t i = 0; i < vis->size(); ++i) entities.push_back(vis->entity_at(i));
  for (Entity e : entities) {
    if (!world.has<InheritedVisibility>(e)) world.insert(e, InheritedVisibility{});
    if (!world.has<ViewVisibility>(e)) world.insert(e, ViewVisibility{});
  }
  // Roots first, then down the hierarchy.
  struct Pending {
    Entity e;
    bool parent_visible;
  };
  std::vector<Pending> stack;
  for (Entity e : entities) {
    const Parent* p = world.get<Parent>(e);
    if (p == nullptr || !world.has<Visibility>(p->entity)) stack.push_back({e, true});
  }
  while (!stack.empty()) {
    const Pending cur = stack.back();
    stack.pop_back();
    const Visibility* v = world.get<Visibility>(cur.e);
    if (v == nullptr) continue;
    const bool visible = *v == Visibility::Visible || (*v == Visibility::Inherited && cur.parent_visible);
    world.get<InheritedVisibility>(cur.e)->value = visible;
    if (const auto* children = world.get<Children>(cur.e)) {
      for (Entity c : children->entities) stack.push_back({c, visible});
    }
  }
}

void check_view_visibility(World& world) {
  auto* views = world.storage<ViewVisibility>();
  if (views == nullptr) return;
  std::vector<Frustum> frusta;
  if (auto* cameras = world.storage<Camera>()) {
    for (std::size_t i = 0; i < cameras->size(); ++i) {
      const Camera& c = cameras->at(i);
      const GlobalTransform* g = world.get<GlobalTransform>(cameras->entity_at(i));
      if (!c.is_active || !c.computed.target_size || g == nullptr) continue;
      frusta.push_back(Frustum::from_clip_from_world(c.computed.clip_from_view * glm::inverse(g->matrix)));
    }
  }
  for (std::size_t i = 0; i < views->size(); ++i) {
    const Entity e = views->entity_at(i);
    bool in_view = false;
    const InheritedVisibility* inherited = world.get<InheritedVisibility>(e);
    if (inherited != nullptr && inherited->value && !frusta.empty()) {
      const Aabb* box = world.get<Aabb>(e);
      const GlobalTransform* g = world.get<GlobalTransform>(e);
      if (box == nullptr || g == nullptr || world.has<NoFrustumCulling>(e)) {
        in_view = true;
      } else {
        for (const auto& f : frusta) {
          if (f.intersects_obb(*box, g->matrix)) {
            in_view = true;
            break;
          }
        }
      }
    }
    views->at(i).value = in_view;
  }
}

}  // namespace

void compute_visibility(World& world) {
  // Drawable entities (meshes, UI nodes, text) get a visibility unless they
  // have one, so that they follow their parents.
  std::vector<Entity> missing;
  auto collect = [&](auto* storage) {
    if (storage == nullptr) return;
    for (std::size_t i = 0; i < storage->size(); ++i) {
      if (!world.has<Visibility>(storage->entity_at(i))) missing.push_back(storage->entity_at(i));
    }
  };
  collect(world.storage<Mesh3d>());
  collect(world.storage<Node>());
  collect(world.storage<Text>());
  for (Entity e : missing) {
    if (!world.has<Visibility>(e)) world.insert(e, Visibility::Inherited);
  }
  update_mesh_aabbs(world);
  propagate_visibility(world);
  check_view_visibility(world);
}

void VisibilityPlugin::build(App& app) const { app.add_systems(Schedule::PostUpdate, compute_visibility); }

}  // namespace kx::engine
