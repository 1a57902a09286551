#include "engine/transform.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/app.hpp"

namespace kx::engine {

Quat quat_from_axis_angle(const Vec3& axis, float angle) { return glm::angleAxis(angle, glm::normalize(axis)); }

Quat from_euler_yxz(float yaw, float pitch, float roll) {
  return glm::angleAxis(yaw, Vec3(0, 1, 0)) * glm::angleAxis(pitch, Vec3(1, 0, 0)) *
         glm::angleAxis(roll, Vec3(0, 0, 1));
}

Vec3 to_euler_yxz(const Quat& q) {
  // m = Ry Rx Rz; glm matrices are column-major: element (row r, col c) is
  // m[c][r].
  const glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  const float sin_pitch = std::clamp(-m[2][1], -1.0f, 1.0f);
  const float pitch = std::asin(sin_pitch);
  float yaw, roll;
  if (std::abs(sin_pitch) < 0.9999999f) {
    yaw = std::atan2(m[2][0], m[2][2]);
    roll = std::atan2(m[0][1], m[1][1]);
  } else {
    roll = 0.0f;
    yaw = std::atan2(-m[0][2], m[0][0]);
  }
  return Vec3(yaw, pitch, roll);
}

namespace {

bool finite_nonzero(const Vec3& v) {
  const float len2 = glm::dot(v, v);
  return std::isfinite(len2) && len2 > 1e-12f;
}

Vec3 any_orthonormal(const Vec3& v) {
  const Vec3 other = std::abs(v.x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
  return glm::normalize(glm::cross(other, v));
}

}  // namespace

void Transform::look_at(const Vec3& target, const Vec3& up_hint) { look_to(target - translation, up_hint); }

void Transform::look_to(const Vec3& direction, const Vec3& up_hint) {
  if (!finite_nonzero(direction)) return;
  const Vec3 back_dir = -glm::normalize(direction);
  Vec3 up_dir = finite_nonzero(up_hint) ? glm::normalize(up_hint) : Vec3(0, 1, 0);
  Vec3 right_dir = glm::cross(up_dir, back_dir);
  right_dir = finite_nonzero(right_dir) ? glm::normalize(right_dir) : any_orthonormal(back_dir);
  up_dir = glm::cross(back_dir, right_dir);
  rotation = glm::normalize(glm::quat_cast(glm::mat3(right_dir, up_dir, back_dir)));
}

Mat4 Transform::compute_matrix() const {
  Mat4 m = glm::mat4_cast(rotation);
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = glm::vec4(translation, 1.0f);
  return m;
}

Transform Transform::from_matrix(const Mat4& m) {
  Transform t;
  t.translation = Vec3(m[3]);
  Vec3 c0(m[0]), c1(m[1]), c2(m[2]);
  Vec3 s(glm::length(c0), glm::length(c1), glm::length(c2));
  if (glm::determinant(glm::mat3(m)) < 0.0f) s.x = -s.x;
  t.scale = s;
  if (s.x != 0.0f && s.y != 0.0f && s.z != 0.0f) {
    t.rotation = glm::normalize(glm::quat_cast(glm::mat3(c0 / s.x, c1 / s.y, c2 / s.z)));
  }
  return t;
}

Transform Transform::mul_transform(const Transform& child) const {
  Transform out;
  out.translation = transform_point(child.translation);
  out.rotation = rotation * child.rotation;
  out.scale = scale * child.scale;
  return out;
}

void propagate_transforms(World& world) {
  auto* transforms = world.storage<Transform>();
  if (transforms == nullptr) return;
  struct Pending {
    Entity entity;
    Mat4 parent;
  };
  std::vector<Pending> stack;
  for (std::size_t i = 0; i < transforms->size(); ++i) {
    const Entity e = transforms->entity_at(i);
    if (!world.has<Parent>(e)) stack.push_back({e, Mat4(1.0f)});
  }
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    const Transform* t = world.get<Transform>(p.entity);
    if (t == nullptr) continue;
    const Mat4 global = p.parent * t->compute_matrix();
    if (auto* g = world.get<GlobalTransform>(p.entity)) {
      g->matrix = global;
    } else {
      world.insert(p.entity, GlobalTransform{global});
    }
    if (const auto* children = world.get<Children>(p.entity)) {
      for (Entity c : children->entities) stack.push_back({c, global});
    }
  }
}

void TransformPlugin::build(App& app) const { app.add_systems(Schedule::PostUpdate, propagate_transforms); }

}  // namespace kx::engine
