#include "engine/mesh.hpp"

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace kx::engine {

std::optional<Aabb> Mesh::compute_aabb() const {
  if (positions.empty()) return std::nullopt;
  Vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
  for (const Vec3& p : positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return Aabb::from_min_max(lo, hi);
}

bool Mesh::is_valid() const {
  if (!normals.empty() && normals.size() != positions.size()) return false;
  if (!uvs.empty() && uvs.size() != positions.size()) return false;
  if (indices.empty()) return positions.size() % 3 == 0;
  if (indices.size() % 3 != 0) return false;
  for (auto i : indices) {
    if (i >= positions.size()) return false;
  }
  return true;
}

Mesh Mesh::rectangle(float width, float height) {
  const float x = width * 0.5f, y = height * 0.5f;
  Mesh m;
  m.positions = {{-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0}};
  m.normals.assign(4, Vec3(0, 0, 1));
  m.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

std::optional<RayMeshHit> ray_mesh_intersection(const Vec3& origin, const Vec3& direction, const Mesh& mesh,
                                                const Mat4& transform) {
  if (!mesh.is_valid()) return std::nullopt;
  // Work in the mesh's space; distances are measured back in world space.
  const Mat4 inverse = glm::inverse(transform);
  const Vec3 o = Vec3(inverse * glm::vec4(origin, 1.0f));
  const Vec3 d = Vec3(inverse * glm::vec4(direction, 0.0f));
  std::optional<RayMeshHit> best;
  float best_t = std::numeric_limits<float>::max();
  const std::size_t n = mesh.triangle_count();
  for (std::size_t t = 0; t < n; ++t) {
    const Vec3& a = mesh.positions[mesh.index_at(3 * t)];
    const Vec3& b = mesh.positions[mesh.index_at(3 * t + 1)];
    const Vec3& c = mesh.positions[mesh.index_at(3 * t + 2)];
    // Möller–Trumbore, both faces.
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec3 p = glm::cross(d, e2);
    const float det = glm::dot(e1, p);
    if (std::abs(det) < 1e-12f) continue;
    const float inv = 1.0f / det;
    const Vec3 s = o - a;
    const float u = glm::dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) continue;
    const Vec3 q = glm::cross(s, e1);
    const float v = glm::dot(d, q) * inv;
    if (v < 0.0f || u + v > 1.0f) continue;
    const float tt = glm::dot(e2, q) * inv;
    if (tt <= 0.0f || tt >= best_t) continue;
    best_t = tt;
    RayMeshHit hit;
    hit.point = Vec3(transform * glm::vec4(o + d * tt, 1.0f));
    hit.distance = glm::length(hit.point - origin);
    Vec3 normal = glm::transpose(glm::inverse(glm::mat3(transform))) * glm::cross(e1, e2);
    const float len = glm::length(normal);
    hit.normal = len > 0.0f ? normal / len : Vec3(0.0f);
    hit.triangle = static_cast<std::uint32_t>(t);
    best = hit;
  }
  return best;
}

}  // namespace kx::engine
