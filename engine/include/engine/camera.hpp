#pragma once
// Cameras: where a view is rendered to, how it is cleared, its perspective
// projection, and rays from viewport points into the world.
//
//   commands.spawn(Camera{.target = RenderTarget::image(handle)},
//                  PerspectiveProjection{.fov = 0.4f},
//                  Transform::from_xyz(0, 0, 5));
//
// `CameraPlugin` keeps each camera's target size and projection matrix
// (`Camera::computed`) up to date in PostUpdate.

#include <cstdint>
#include <optional>
#include <variant>

#include <glm/vec2.hpp>

#include "engine/color.hpp"
#include "engine/entity.hpp"
#include "engine/image.hpp"
#include "engine/transform.hpp"

namespace kx::engine {

class App;

/// What a camera renders into.
struct RenderTarget {
  struct PrimaryWindow {};
  struct Window {
    Entity entity;
  };
  struct Image {
    Handle<kx::engine::Image> handle;
  };
  std::variant<PrimaryWindow, Window, Image> value = PrimaryWindow{};

  static RenderTarget primary_window() { return {}; }
  static RenderTarget window(Entity e) { return RenderTarget{Window{e}}; }
  static RenderTarget image(Handle<kx::engine::Image> h) { return RenderTarget{Image{h}}; }
};

/// How a camera clears its target before drawing.
struct ClearColorConfig {
  enum class Kind : std::uint8_t { Default, Custom, None };
  Kind kind = Kind::Default;
  Color color;
  static ClearColorConfig default_color() { return {}; }
  static ClearColorConfig custom(Color c) { return {Kind::Custom, c}; }
  static ClearColorConfig none() { return {Kind::None, {}}; }
};

/// The clear colour of cameras with `ClearColorConfig::default_color()`.
struct ClearColor {
  Color color = Color::black();
};

/// Perspective projection; `fov` is the vertical field of view in radians
/// and may change at run time.
struct PerspectiveProjection {
  float fov = 0.785398163f;
  float aspect_ratio = 1.0f;
  float near = 0.1f;
  float far = 1000.0f;
  /// Clip space of OpenGL (z in -1..1, y up).
  Mat4 matrix() const;
};

/// A half-line: origin and unit direction.
struct Ray3d {
  Vec3 origin{0.0f};
  Vec3 direction{0.0f, 0.0f, -1.0f};
  Vec3 at(float t) const { return origin + direction * t; }
};

struct Camera {
  /// Cameras with the same target draw in ascending order.
  int order = 0;
  bool is_active = true;
  RenderTarget target{};
  ClearColorConfig clear_color{};
  /// Render in a floating-point colour buffer before writing the target
  /// (no tone curve: values are clamped).
  bool hdr = false;

  /// Kept by `CameraPlugin`.
  struct Computed {
    /// The target's size in physical pixels; empty while unknown.
    std::optional<glm::uvec2> target_size{};
    Mat4 clip_from_view{1.0f};
  } computed{};

  /// The ray from the camera through a viewport point (physical pixels,
  /// top left 0, 0). Empty while the target size is unknown.
  std::optional<Ray3d> viewport_to_world(const GlobalTransform& camera_transform, glm::vec2 viewport_position) const;
  /// The viewport point of a world point; empty behind the camera.
  std::optional<glm::vec2> world_to_viewport(const GlobalTransform& camera_transform, const Vec3& world) const;
};

/// Updates `Camera::computed` and the aspect ratio of perspective
/// projections from the targets' sizes (PostUpdate).
struct CameraPlugin {
  void build(App& app) const;
};

class World;
/// The size of a render target in physical pixels, if known.
std::optional<glm::uvec2> render_target_size(World& world, const RenderTarget& target);

}  // namespace kx::engine
