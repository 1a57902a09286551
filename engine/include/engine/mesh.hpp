#pragma once
// Triangle meshes and their bounding boxes.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/asset.hpp"
#include "engine/transform.hpp"

namespace kx::engine {

/// An axis-aligned box in an entity's local space: centre and half extents.
struct Aabb {
  Vec3 center{0.0f};
  Vec3 half_extents{0.0f};
  static Aabb from_min_max(const Vec3& min, const Vec3& max) { return Aabb{(min + max) * 0.5f, (max - min) * 0.5f}; }
  Vec3 min() const { return center - half_extents; }
  Vec3 max() const { return center + half_extents; }
  friend bool operator==(const Aabb&, const Aabb&) = default;
};

/// An indexed triangle list. Normals and texture coordinates are optional
/// (empty, or one per position); a mesh without indices draws its positions
/// three by three.
struct Mesh {
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<glm::vec2> uvs;
  std::vector<std::uint32_t> indices;

  /// The box around every position; empty for a mesh without positions.
  std::optional<Aabb> compute_aabb() const;
  std::size_t triangle_count() const { return (indices.empty() ? positions.size() : indices.size()) / 3; }
  /// The vertex index of corner `k` of the triangle list.
  std::uint32_t index_at(std::size_t k) const { return indices.empty() ? static_cast<std::uint32_t>(k) : indices[k]; }
  /// Whether every index names a position and attributes match in count.
  bool is_valid() const;

  /// A `width` x `height` rectangle in the local XY plane, centred, facing
  /// +Z, with texture coordinate (0, 0) at the top left.
  static Mesh rectangle(float width, float height);
};

/// The mesh an entity draws.
struct Mesh3d {
  Handle<Mesh> handle;
};

/// Where a ray meets a mesh, in world space.
struct RayMeshHit {
  float distance = 0.0f;
  Vec3 point{0.0f};
  Vec3 normal{0.0f};
  std::uint32_t triangle = 0;
};

/// The nearest front- or back-facing triangle hit by the ray (world-space
/// origin and unit direction) on `mesh` placed by `transform`.
std::optional<RayMeshHit> ray_mesh_intersection(const Vec3& origin, const Vec3& direction, const Mesh& mesh,
                                                const Mat4& transform);

}  // namespace kx::engine
