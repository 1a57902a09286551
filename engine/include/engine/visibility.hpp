#pragma once
// Visibility: whether an entity is drawn (its own setting and its
// ancestors'), its bounding box, and whether it lies in any camera's view.
//
// `VisibilityPlugin` (PostUpdate, after transforms and cameras) adds `Aabb`
// to mesh entities (kept in step with their mesh), `InheritedVisibility`
// and `ViewVisibility` to every entity with `Visibility`, and computes them:
// an entity is in view when it is visible and its box meets the frustum of
// at least one active camera.

#include "engine/camera.hpp"
#include "engine/mesh.hpp"

namespace kx::engine {

class App;

enum class Visibility : std::uint8_t {
  /// Visible when the parent is (default).
  Inherited,
  Hidden,
  /// Visible even when the parent is hidden.
  Visible,
};

/// Whether the entity is visible after its ancestors are taken into account.
struct InheritedVisibility {
  bool value = true;
};

/// Whether the entity was in the view of at least one camera this frame.
struct ViewVisibility {
  bool value = false;
};

/// Keeps an entity from being culled by the view test.
struct NoFrustumCulling {};

/// The version of the mesh an entity's `Aabb` was computed from.
struct AabbSource {
  AssetId mesh;
  std::uint64_t version = 0;
};

/// A view volume as six inward-facing planes (normal.xyz, distance).
struct Frustum {
  glm::vec4 planes[6];
  static Frustum from_clip_from_world(const Mat4& clip_from_world);
  /// Whether the box (local `aabb` placed by `world_from_local`) meets the
  /// volume.
  bool intersects_obb(const Aabb& aabb, const Mat4& world_from_local) const;
};

struct VisibilityPlugin {
  void build(App& app) const;
};

/// Runs the visibility computation once (what the plugin does each frame).
void compute_visibility(World& world);

}  // namespace kx::engine
