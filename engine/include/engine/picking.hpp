#pragma once
// Mesh picking: the ray from a camera through the cursor is cast against
// the meshes in view; presses, releases and clicks go to the nearest mesh
// hit, as triggers aimed at its entity, and then up its parents until an
// observer stops them.
//
//   commands.spawn(Mesh3d{mesh}, ...).observe([](On<Pointer<Click>> click) {
//     if (click->event.duration < 200ms) ...
//   });
//
// A click is a release over the entity that received the press of the same
// button; its duration is the frame time between the two.

#include <optional>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"
#include "engine/input.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"

namespace kx::engine {

class App;

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

struct HitData {
  /// The camera whose ray hit.
  Entity camera{};
  /// Distance from the ray's origin.
  float depth = 0.0f;
  Vec3 position{0.0f};
  Vec3 normal{0.0f};
};

struct Press {
  PointerButton button = PointerButton::Primary;
  HitData hit{};
};
struct Release {
  PointerButton button = PointerButton::Primary;
  HitData hit{};
};
struct Click {
  PointerButton button = PointerButton::Primary;
  HitData hit{};
  /// Time between the press and the release.
  Duration duration{0};
};

/// A pointer event aimed at an entity (trigger).
template <class E>
struct Pointer {
  Pointer(Entity hit, glm::vec2 location, E ev) : entity(hit), pointer_location(location), event(std::move(ev)) {}
  /// The entity that was hit (the trigger's first target).
  Entity entity;
  /// The pointer's position in the camera's viewport, physical pixels.
  glm::vec2 pointer_location{0.0f};
  E event;

  /// Keeps the event from going on to the entity's parent.
  void stop_propagation() const { propagate_ = false; }
  bool propagates() const { return propagate_; }

 private:
  mutable bool propagate_ = true;
};

/// Leave out of picking (or put back with `true`).
struct Pickable {
  bool hoverable = true;
};

/// While true, picking sends no events (set by the GUI while it holds the
/// pointer).
struct PickingBlocked {
  bool value = false;
};

/// The nearest entity under the pointer this frame (a resource).
struct PointerHit {
  std::optional<Entity> entity;
  HitData hit;
  glm::vec2 location{0.0f};
};

class World;

/// Casts the ray from camera `camera` through viewport point `location`;
/// returns the nearest visible, pickable mesh entity hit.
std::optional<std::pair<Entity, HitData>> pick_mesh(World& world, Entity camera, glm::vec2 location);

/// Picks with the primary window's cursor each frame (PreUpdate, after
/// input) and sends the pointer events.
struct PickingPlugin {
  void build(App& app) const;
};

}  // namespace kx::engine
