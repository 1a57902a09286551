// Recenter on a headless world: which screen the camera goes to for the
// recenter key, the digit keys and the Recenter hotkey, and where it ends.

#include "plugins/recenter.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "plugins/input_controller.hpp"
#include "workspace_fixture.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
using kx::common_qor::HotKeyAction;

constexpr float kPi = std::numbers::pi_v<float>;

bool near(const Vec3& a, const Vec3& b) { return glm::length(a - b) < 1e-4f; }
bool same_rotation(const Quat& a, const Quat& b) { return std::abs(glm::dot(a, b)) > 1.0f - 1e-6f; }

/// A screen as the screens are laid out: turned half around its x axis, so
/// that its -z faces the viewer.
Transform screen_at(float x, float y, float z) {
  Transform t = Transform::from_xyz(x, y, z);
  t.rotation = quat_from_axis_angle(Vec3(1, 0, 0), kPi);
  return t;
}

struct RecenterFixture : testing::WorkspaceFixture {
  Entity camera;
  std::vector<Entity> screens;

  explicit RecenterFixture(int screen_count) {
    app.add_plugins(InputPlugin{});
    app.insert_resource(AppState{});
    app.insert_resource(RemoteCameraInput{});
    app.insert_resource(RemoteKeyboardInput{});
    app.insert_resource(
        kx::storage_manager::create_persistent("ar_space_keybindings", kx::tarvel::data::InputController{}));
    app.add_plugins(InputControllerPlugin{}, RecenterPlugin{});
    camera = app.world().spawn(Transform::from_xyz(7, 7, 7), InputControllableEntity{0.5f}, WorkspaceCamera{});
    app.world().resource<AppState>().camera_entity = camera;
    for (int i = 0; i < screen_count; ++i)
      screens.push_back(app.world().spawn(screen_at(-3.0f + 3.0f * i, 1, 0), InputControllableEntity{0.5f},
                                          VideoRendererInfo{1.6f, 0.9f, 0}));
    frame();
  }
  Transform& camera_transform() { return *app.world().get<Transform>(camera); }
  void tap(KeyCode k) {
    app.world().write_message(KeyboardInput{k, ButtonState::Pressed});
    frame();
    app.world().write_message(KeyboardInput{k, ButtonState::Released});
    frame();
  }
  /// The x of the screen the camera is in front of (screens stand at x -3, 0, 3).
  float screen_x() { return camera_transform().translation.x; }
};

TEST(CameraInFrontOf, FiveUnitsAlongTheScreensMinusZLookingAtIt) {
  // A screen turned as laid out: the camera ends up in front, upright.
  Transform placed = camera_in_front_of(screen_at(1, 2, 3), Transform::from_xyz(9, 9, 9));
  EXPECT_TRUE(near(placed.translation, Vec3(1, 2, 8)));
  EXPECT_TRUE(same_rotation(placed.rotation, quat_identity()));
  // A screen without rotation: the camera goes behind it and, with the
  // screen's -y as up, turns upside down.
  placed = camera_in_front_of(Transform::from_xyz(0, 0, 0), Transform::identity());
  EXPECT_TRUE(near(placed.translation, Vec3(0, 0, -5)));
  EXPECT_TRUE(near(placed.forward(), Vec3(0, 0, 1)));
  EXPECT_TRUE(near(placed.up(), Vec3(0, -1, 0)));
  // A turned screen: still 5 units in front, looking at it.
  Transform turned = screen_at(0, 0, 0);
  turned.rotate(quat_from_axis_angle(Vec3(0, 1, 0), kPi / 2));
  placed = camera_in_front_of(turned, Transform::identity());
  EXPECT_TRUE(near(placed.translation, Vec3(5, 0, 0)));
  EXPECT_TRUE(near(placed.forward(), Vec3(-1, 0, 0)));
  EXPECT_TRUE(near(placed.up(), Vec3(0, 1, 0)));
  // Scale leaves the camera's own scale alone.
  EXPECT_EQ(camera_in_front_of(turned, Transform::from_scale(Vec3(2.0f))).scale, Vec3(2.0f));
}

TEST(Recenter, TheKeyCyclesFromTheSecondScreen) {
  RecenterFixture f(3);
  std::vector<float> visited;
  for (int i = 0; i < 4; ++i) {
    f.tap(KeyCode::KeyR);
    visited.push_back(f.screen_x());
  }
  EXPECT_EQ(visited, (std::vector<float>{0.0f, 3.0f, -3.0f, 0.0f}));  // indices 1, 2, 0, 1
  EXPECT_TRUE(near(f.camera_transform().translation, Vec3(0, 1, 5)));
  EXPECT_TRUE(same_rotation(f.camera_transform().rotation, quat_identity()));
}

TEST(Recenter, DigitKeysPickAScreenThatExists) {
  RecenterFixture f(3);
  f.tap(KeyCode::Digit3);
  EXPECT_EQ(f.screen_x(), 3.0f);
  f.tap(KeyCode::Digit2);
  EXPECT_EQ(f.screen_x(), 0.0f);
  f.camera_transform() = Transform::from_xyz(7, 7, 7);
  f.tap(KeyCode::Digit5);  // there is no fifth screen
  f.tap(KeyCode::Digit0);
  EXPECT_EQ(f.camera_transform(), Transform::from_xyz(7, 7, 7));
  f.tap(KeyCode::KeyR);  // on from the one picked last
  EXPECT_EQ(f.screen_x(), 3.0f);
}

TEST(Recenter, RecenterHotkeysActLikeTheKeyAndAOneScreenWorkspaceAlwaysGoesThere) {
  RecenterFixture f(1);
  for (int i = 0; i < 2; ++i) {
    f.camera_transform() = Transform::from_xyz(7, 7, 7);
    f.app.world().write_message(HotKeyEvent{HotKeyAction::Recenter});
    f.frame();
    EXPECT_TRUE(near(f.camera_transform().translation, Vec3(-3, 1, 5)));
  }
  f.camera_transform() = Transform::from_xyz(7, 7, 7);
  f.app.world().write_message(HotKeyEvent{HotKeyAction::BackToZiVivaz});
  f.frame();
  EXPECT_EQ(f.camera_transform(), Transform::from_xyz(7, 7, 7));
}

TEST(Recenter, ARecenterWithoutScreensIsNotKeptForLater) {
  RecenterFixture f(0);
  f.app.world().write_message(HotKeyEvent{HotKeyAction::Recenter});
  f.frame();
  f.app.world().spawn(screen_at(4, 0, 0), InputControllableEntity{}, VideoRendererInfo{});
  f.frame();
  EXPECT_EQ(f.camera_transform(), Transform::from_xyz(7, 7, 7));
}

TEST(Recenter, SetsTheGlassesReferencesToTheNewCamera) {
  RecenterFixture f(2);
  f.connect_glasses();
  auto& glasses = f.app.world().resource<GlassStateValue>().get_mut();
  glasses.quat = {0, 0.6f, 0, 0.8f};
  glasses.last_scaled_position = std::array<float, 3>{0.5f, 0.25f, 0};
  f.tap(KeyCode::KeyR);
  const auto& s = f.app.world().resource<GlassStateValue>().get();
  EXPECT_EQ(s.glasses_reference, (std::array<float, 4>{0, 0.6f, 0, 0.8f}));
  EXPECT_EQ(s.camera_base_rotation, quat_to_xyzw(f.camera_transform().rotation));
  EXPECT_EQ(s.position_reference, (std::array<float, 3>{0.5f, 0.25f, 0}));
  const Vec3 at = f.camera_transform().translation;
  EXPECT_TRUE(near(at, Vec3(0, 1, 5)));
  EXPECT_EQ(s.reference_world_position, (std::array<float, 3>{at.x, at.y, at.z}));
}

TEST(Recenter, ComesAfterTheControllerInTheSameFrame) {
  RecenterFixture f(2);
  f.app.world().write_message(KeyboardInput{KeyCode::KeyW, ButtonState::Pressed});
  f.app.world().write_message(KeyboardInput{KeyCode::KeyR, ButtonState::Pressed});
  f.frame();
  EXPECT_TRUE(near(f.camera_transform().translation, Vec3(0, 1, 5)));
}

TEST(Recenter, NeedsExactlyOneCamera) {
  RecenterFixture f(2);
  f.app.world().spawn(Transform::identity(), WorkspaceCamera{});
  f.tap(KeyCode::KeyR);
  EXPECT_EQ(f.camera_transform(), Transform::from_xyz(7, 7, 7));
}

}  // namespace
}  // namespace tarvel::plugins
