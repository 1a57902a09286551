#pragma once
// Immediate-mode lines (gizmos): systems draw lines, strips, circles and
// spheres each frame; they are drawn once and forgotten.
//
//   void draw(Gizmos<> gizmos) { gizmos.line(a, b, Color::srgb(0, 1, 0)); }
//
// Lines belong to a group (a tag type); a group that is turned off in
// `GizmoConfigStore` draws nothing:
//   config_store->config<DefaultGizmoConfigGroup>().enabled = false;

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "engine/color.hpp"
#include "engine/system.hpp"
#include "engine/transform.hpp"
#include "engine/type_info.hpp"

namespace kx::engine {

class App;

/// The group of `Gizmos<>`.
struct DefaultGizmoConfigGroup {};

struct GizmoConfig {
  bool enabled = true;
  /// Line width in physical pixels.
  float line_width = 2.0f;
  /// Hidden behind nearer surfaces; false draws on top of everything.
  bool depth_test = true;
};

/// Settings of every gizmo group (a resource).
class GizmoConfigStore {
 public:
  template <class Group>
  GizmoConfig& config() {
    return configs_[detail::type_index<Group>()];
  }

 private:
  std::unordered_map<std::size_t, GizmoConfig> configs_;
};

/// One line segment with a colour at each end.
struct GizmoLine {
  Vec3 a{0.0f};
  Vec3 b{0.0f};
  Color color_a;
  Color color_b;
  float width = 2.0f;
  bool depth_test = true;
  friend bool operator==(const GizmoLine&, const GizmoLine&) = default;
};

/// The lines of the current frame (a resource, emptied at the start of
/// every frame).
struct GizmoBuffer {
  std::vector<GizmoLine> lines;
};

/// Draws lines of group `Group` this frame.
template <class Group = DefaultGizmoConfigGroup>
class Gizmos {
 public:
  Gizmos(GizmoBuffer* buffer, const GizmoConfig* config) : buffer_(buffer), config_(config) {}

  bool enabled() const { return config_->enabled; }
  void line(const Vec3& a, const Vec3& b, const Color& color) { line_gradient(a, b, color, color); }
  void line_gradient(const Vec3& a, const Vec3& b, const Color& ca, const Color& cb) {
    if (!config_->enabled) return;
    buffer_->lines.push_back(GizmoLine{a, b, ca, cb, config_->line_width, config_->depth_test});
  }
  /// Connected segments through `points` in order.
  template <class Range>
  void linestrip(const Range& points, const Color& color) {
    const Vec3* prev = nullptr;
    for (const Vec3& p : points) {
      if (prev != nullptr) line(*prev, p, color);
      prev = &p;
    }
  }
  /// A circle of `radius` around `center` in the plane with normal
  /// `rotation * +Z`, of `segments` straight pieces.
  void circle(const Vec3& center, const Quat& rotation, float radius, const Color& color, std::size_t segments = 32);
  /// Three great circles (in the XY, XZ and YZ planes of `rotation`).
  void sphere(const Vec3& center, const Quat& rotation, float radius, const Color& color, std::size_t segments = 32);

 private:
  GizmoBuffer* buffer_;
  const GizmoConfig* config_;
};

template <class Group>
void Gizmos<Group>::circle(const Vec3& center, const Quat& rotation, float radius, const Color& color,
                           std::size_t segments) {
  if (!config_->enabled || segments == 0) return;
  constexpr float kTau = 6.28318530718f;
  auto point = [&](std::size_t i) {
    const float a = kTau * static_cast<float>(i) / static_cast<float>(segments);
    return center + rotation * Vec3(std::cos(a) * radius, std::sin(a) * radius, 0.0f);
  };
  for (std::size_t i = 0; i < segments; ++i) line(point(i), point(i + 1), color);
}

template <class Group>
void Gizmos<Group>::sphere(const Vec3& center, const Quat& rotation, float radius, const Color& color,
                           std::size_t segments) {
  circle(center, rotation, radius, color, segments);
  circle(center, rotation * quat_from_axis_angle(Vec3(1, 0, 0), 1.57079633f), radius, color, segments);
  circle(center, rotation * quat_from_axis_angle(Vec3(0, 1, 0), 1.57079633f), radius, color, segments);
}

namespace detail {

template <class Group>
struct Param<Gizmos<Group>> {
  using State = NoState;
  static State init(World& w, SystemMeta&) {
    w.init_resource<GizmoBuffer>();
    w.init_resource<GizmoConfigStore>().config<Group>();
    return {};
  }
  static Gizmos<Group> fetch(State&, World& w, SystemMeta&) {
    return Gizmos<Group>(&w.init_resource<GizmoBuffer>(), &w.init_resource<GizmoConfigStore>().config<Group>());
  }
  static void apply(State&, World&) {}
  static void skip(State&, World&) {}
};

}  // namespace detail

/// Registers the gizmo resources and empties the buffer at `First`.
struct GizmoPlugin {
  void build(App& app) const;
};

}  // namespace kx::engine
