#pragma once
// Position, rotation and scale over GLM, and the quaternion and Euler angle
// conventions the whole code base shares.
//
// Quaternions: records store them as (x, y, z, w); glm::quat's constructor
// takes (w, x, y, z). Use `quat_from_xyzw` / `quat_to_xyzw` and never call
// the constructor with components directly.
// Euler angles: YXZ order, q = Ry(yaw) * Rx(pitch) * Rz(roll), radians.
// Directions: forward is -Z, up is +Y, right is +X.

#include <array>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kx::engine {

class App;
class World;

using Vec3 = glm::vec3;
using Quat = glm::quat;
using Mat4 = glm::mat4;

inline Quat quat_identity() { return Quat(1.0f, 0.0f, 0.0f, 0.0f); }
/// A quaternion from components in record order (x, y, z, w).
inline Quat quat_from_xyzw(float x, float y, float z, float w) { return Quat(w, x, y, z); }
inline Quat quat_from_xyzw(const std::array<float, 4>& v) { return Quat(v[3], v[0], v[1], v[2]); }
/// The components in record order (x, y, z, w).
inline std::array<float, 4> quat_to_xyzw(const Quat& q) { return {q.x, q.y, q.z, q.w}; }

/// Rotation by the YXZ Euler angles: q = Ry(yaw) * Rx(pitch) * Rz(roll).
Quat from_euler_yxz(float yaw, float pitch, float roll);
/// The YXZ Euler angles (yaw, pitch, roll) of a unit quaternion; pitch lies
/// in [-pi/2, pi/2]. At pitch ±pi/2 the roll is reported as 0.
Vec3 to_euler_yxz(const Quat& q);
Quat quat_from_axis_angle(const Vec3& axis, float angle);

/// Position, rotation and scale of an entity relative to its parent.
struct Transform {
  Vec3 translation{0.0f};
  Quat rotation = quat_identity();
  Vec3 scale{1.0f};

  static Transform identity() { return {}; }
  static Transform from_xyz(float x, float y, float z) { return from_translation(Vec3(x, y, z)); }
  static Transform from_translation(const Vec3& t) { return Transform{t, quat_identity(), Vec3(1.0f)}; }
  static Transform from_rotation(const Quat& r) { return Transform{Vec3(0.0f), r, Vec3(1.0f)}; }
  static Transform from_scale(const Vec3& s) { return Transform{Vec3(0.0f), quat_identity(), s}; }
  /// Splits an affine matrix without shear into translation, rotation, scale.
  static Transform from_matrix(const Mat4& m);

  /// Turns to look at `target` with `up` as the up hint (forward = -Z).
  /// A target at the own position keeps the rotation; an up hint parallel
  /// to the view direction is replaced by another perpendicular one.
  void look_at(const Vec3& target, const Vec3& up);
  void look_to(const Vec3& direction, const Vec3& up);
  Transform looking_at(const Vec3& target, const Vec3& up) const {
    Transform t = *this;
    t.look_at(target, up);
    return t;
  }
  Transform looking_to(const Vec3& direction, const Vec3& up) const {
    Transform t = *this;
    t.look_to(direction, up);
    return t;
  }

  Vec3 local_x() const { return rotation * Vec3(1, 0, 0); }
  Vec3 local_y() const { return rotation * Vec3(0, 1, 0); }
  Vec3 local_z() const { return rotation * Vec3(0, 0, 1); }
  Vec3 forward() const { return -local_z(); }
  Vec3 back() const { return local_z(); }
  Vec3 right() const { return local_x(); }
  Vec3 left() const { return -local_x(); }
  Vec3 up() const { return local_y(); }
  Vec3 down() const { return -local_y(); }

  /// Rotates about the parent's axes (q applied after the current rotation).
  void rotate(const Quat& q) { rotation = q * rotation; }
  /// Rotates about the own axes.
  void rotate_local(const Quat& q) { rotation = rotation * q; }
  /// Moves and turns about `point` by `q`.
  void rotate_around(const Vec3& point, const Quat& q) {
    translation = point + q * (translation - point);
    rotation = q * rotation;
  }

  Mat4 compute_matrix() const;
  /// This transform followed by `child` (child expressed in this frame).
  Transform mul_transform(const Transform& child) const;
  Vec3 transform_point(const Vec3& p) const { return translation + rotation * (scale * p); }

  friend bool operator==(const Transform&, const Transform&) = default;
};

/// The world-space placement of an entity, kept up to date from the
/// `Transform` hierarchy in PostUpdate by `TransformPlugin`.
struct GlobalTransform {
  Mat4 matrix{1.0f};

  static GlobalTransform from(const Transform& t) { return GlobalTransform{t.compute_matrix()}; }
  Vec3 translation() const { return Vec3(matrix[3]); }
  Transform compute_transform() const { return Transform::from_matrix(matrix); }
  Quat rotation() const { return compute_transform().rotation; }
  Vec3 scale() const { return compute_transform().scale; }
  GlobalTransform mul_transform(const Transform& child) const { return GlobalTransform{matrix * child.compute_matrix()}; }
  Vec3 transform_point(const Vec3& p) const { return Vec3(matrix * glm::vec4(p, 1.0f)); }
  Vec3 forward() const { return glm::normalize(Vec3(matrix * glm::vec4(0, 0, -1, 0))); }
  Vec3 up() const { return glm::normalize(Vec3(matrix * glm::vec4(0, 1, 0, 0))); }
  Vec3 right() const { return glm::normalize(Vec3(matrix * glm::vec4(1, 0, 0, 0))); }
};

/// Writes every entity's `GlobalTransform` from its `Transform` and its
/// ancestors' (adding the component where missing).
void propagate_transforms(World& world);

/// Adds `propagate_transforms` to PostUpdate.
struct TransformPlugin {
  void build(App& app) const;
};

}  // namespace kx::engine
