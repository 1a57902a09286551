// Mesh picking on a headless app: a window entity with a cursor, a camera
// on it, and mouse messages as the window back end writes them.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/camera.hpp"
#include "engine/picking.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"

namespace kx::engine {
namespace {

using std::chrono::milliseconds;

struct Seen {
  std::vector<std::string> events;
  std::vector<Duration> click_durations;
  std::vector<Entity> click_targets;
};

struct PickingFixture {
  App app;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  Entity window;
  Entity quad;
  Entity parent;

  PickingFixture() {
    app.set_clock(clock);
    app.add_plugins(InputPlugin{}, WindowPlugin{.primary_window = std::nullopt}, TransformPlugin{}, CameraPlugin{},
                    VisibilityPlugin{}, PickingPlugin{});
    app.init_resource<Assets<Mesh>>().init_resource<Seen>();
    Window w;
    w.resolution = WindowResolution{64, 64, 1.0f};
    window = app.world().spawn(w, PrimaryWindow{});
    app.world().spawn(Camera{}, PerspectiveProjection{.fov = 1.5707964f}, Transform::from_xyz(0, 0, 1));
    // A 1 x 1 quad at the origin: pixels 16..48 of the 64 x 64 window.
    parent = app.world().spawn(Transform{});
    quad = app.world().spawn(Mesh3d{app.world().resource<Assets<Mesh>>().add(Mesh::rectangle(1, 1))}, Transform{});
    app.world().add_child(parent, quad);
    app.world().observe_entity(quad, [](On<Pointer<Press>>, ResMut<Seen> seen) { seen->events.push_back("press"); });
    app.world().observe_entity(quad, [](On<Pointer<Release>>, ResMut<Seen> seen) { seen->events.push_back("release"); });
    app.world().observe_entity(quad, [](On<Pointer<Click>> click, ResMut<Seen> seen) {
      seen->events.push_back("click");
      seen->click_durations.push_back(click->event.duration);
      seen->click_targets.push_back(click->entity);
    });
    app.world().observe_entity(parent, [](On<Pointer<Click>> click, ResMut<Seen> seen) {
      seen->events.push_back(click.target() == click->entity ? "parent-own-click" : "parent-bubbled-click");
    });
    app.update();  // transforms, camera and boxes settle
  }

  void cursor(glm::vec2 p) { app.world().get<Window>(window)->cursor_position_ = p; }
  void button(ButtonState state) {
    app.world().write_message(MouseButtonInput{MouseButton::Left, state});
  }
  void frame(Duration advance) {
    clock->advance(advance);
    app.update();
  }
  Seen& seen() { return app.world().resource<Seen>(); }
};

TEST(Picking, ClickOnAQuadReachesItsObserverWithThePressDurationAndBubblesUp) {
  PickingFixture f;
  f.cursor({30, 34});
  f.button(ButtonState::Pressed);
  f.frame(milliseconds(10));
  EXPECT_EQ(f.seen().events, std::vector<std::string>{"press"});
  f.frame(milliseconds(100));
  f.button(ButtonState::Released);
  f.frame(milliseconds(50));
  EXPECT_EQ(f.seen().events, (std::vector<std::string>{"press", "release", "click", "parent-bubbled-click"}));
  ASSERT_EQ(f.seen().click_durations.size(), 1u);
  EXPECT_EQ(f.seen().click_durations[0], milliseconds(150));
  EXPECT_EQ(f.seen().click_targets[0], f.quad);
}

TEST(Picking, ClickBesideTheQuadOrReleasedElsewhereReachesNothing) {
  PickingFixture f;
  f.cursor({4, 4});
  f.button(ButtonState::Pressed);
  f.frame(milliseconds(10));
  f.button(ButtonState::Released);
  f.frame(milliseconds(10));
  EXPECT_TRUE(f.seen().events.empty());
  // Pressed on the quad, released beside it: no click.
  f.cursor({32, 32});
  f.button(ButtonState::Pressed);
  f.frame(milliseconds(10));
  f.cursor({60, 60});
  f.button(ButtonState::Released);
  f.frame(milliseconds(10));
  EXPECT_EQ(f.seen().events, std::vector<std::string>{"press"});
}

TEST(Picking, HiddenOrBlockedQuadsAreNotPicked) {
  PickingFixture f;
  f.cursor({32, 32});
  f.app.world().insert(f.quad, Visibility::Hidden);
  f.frame(milliseconds(10));
  f.button(ButtonState::Pressed);
  f.frame(milliseconds(10));
  EXPECT_TRUE(f.seen().events.empty());
  f.app.world().insert(f.quad, Visibility::Inherited);
  f.app.world().insert_resource(PickingBlocked{true});
  f.button(ButtonState::Released);
  f.frame(milliseconds(10));
  f.button(ButtonState::Pressed);
  f.frame(milliseconds(10));
  EXPECT_TRUE(f.seen().events.empty());
}

TEST(Picking, RayThroughViewportPointsMatchesTheProjection) {
  Camera camera;
  camera.computed.target_size = glm::uvec2(64, 64);
  camera.computed.clip_from_view = PerspectiveProjection{.fov = 1.5707964f}.matrix();
  const GlobalTransform at = GlobalTransform::from(Transform::from_xyz(0, 0, 1));
  const auto centre = camera.viewport_to_world(at, {32, 32});
  ASSERT_TRUE(centre.has_value());
  EXPECT_NEAR(centre->direction.z, -1.0f, 1e-5f);
  // The top-left corner is 45 degrees up and left.
  const auto corner = camera.viewport_to_world(at, {0, 0});
  ASSERT_TRUE(corner.has_value());
  EXPECT_NEAR(corner->direction.x, -corner->direction.y, 1e-5f);
  EXPECT_NEAR(corner->direction.y / -corner->direction.z, 1.0f, 1e-4f);
  const auto back = camera.world_to_viewport(at, centre->at(3.0f));
  ASSERT_TRUE(back.has_value());
  EXPECT_NEAR(back->x, 32.0f, 1e-3f);
  camera.computed.target_size.reset();
  EXPECT_FALSE(camera.viewport_to_world(at, {32, 32}).has_value());
}

}  // namespace
}  // namespace kx::engine
