// The keyboard and mouse input controller on a headless world, frames of
// 0.1 s on a fake clock: walking, running, looking around, moving, pushing,
// turning and bending a held screen, and the calibration and sync keys.

#include "plugins/input_controller.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "plugins/engine_keys.hpp"
#include "plugins/ui_triggers.hpp"
#include "workspace_fixture.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
using namespace std::chrono_literals;
namespace ev = kx::ar_driver_utils::events;

constexpr float kDt = 0.1f;
constexpr float kEps = 1e-4f;

#define EXPECT_VEC3_NEAR(actual, x_, y_, z_)       \
  do {                                             \
    const Vec3 v_ = (actual);                      \
    EXPECT_NEAR(v_.x, (x_), kEps) << "x";          \
    EXPECT_NEAR(v_.y, (y_), kEps) << "y";          \
    EXPECT_NEAR(v_.z, (z_), kEps) << "z";          \
  } while (0)

bool same_rotation(const Quat& a, const Quat& b) { return std::abs(glm::dot(a, b)) > 1.0f - 1e-6f; }

struct ControllerFixture : testing::WorkspaceFixture {
  Entity camera;
  int sync_triggers = 0;

  ControllerFixture() {
    app.add_plugins(InputPlugin{});
    app.insert_resource(AppState{});
    app.insert_resource(RemoteCameraInput{});
    app.insert_resource(RemoteKeyboardInput{});
    app.insert_resource(
        kx::storage_manager::create_persistent("ar_space_keybindings", kx::tarvel::data::InputController{}));
    app.add_plugins(InputControllerPlugin{});
    app.add_observer([this](On<SyncDisplayPositionsTrigger>) { ++sync_triggers; });
    collect<ev::FusionCommand>();
    collect<ScreenShapeChanged>();
    camera = app.world().spawn(Transform::from_xyz(0, 0, 5), InputControllableEntity{0.5f}, WorkspaceCamera{});
    app.world().resource<AppState>().camera_entity = camera;
    frame();  // the first frame has no time
  }

  Transform& camera_transform() { return *app.world().get<Transform>(camera); }
  Transform& transform(Entity e) { return *app.world().get<Transform>(e); }
  AppState& state() { return app.world().resource<AppState>(); }

  void key(KeyCode k, bool pressed = true) {
    app.world().write_message(KeyboardInput{k, pressed ? ButtonState::Pressed : ButtonState::Released});
  }
  void button(MouseButton b, bool pressed = true) {
    app.world().write_message(MouseButtonInput{b, pressed ? ButtonState::Pressed : ButtonState::Released});
  }
  void step() { frame(std::chrono::milliseconds(100)); }

  Entity spawn_screen(Transform t) {
    return app.world().spawn(t, InputControllableEntity{0.5f}, VideoRendererInfo{1.6f, 0.9f, 0.0f});
  }
};

TEST(EngineKeys, EveryRecordKeyIsTheEnginesKeyOfTheSameName) {
  namespace ik = kx::input_events;
  for (const auto& [code, name] : ik::kKeyCodeNames) {
    const auto key = engine_key_of(ik::BindableKey(code));
    if (code == ik::KeyCode::Unidentified) {
      EXPECT_FALSE(key);
      continue;
    }
    ASSERT_TRUE(key) << name;
    EXPECT_EQ(key_code_name(*key), name);
  }
  EXPECT_FALSE(engine_key_of(ik::BindableKey::unidentified(ik::native_key_id::Xkb{38})));
  namespace wb = ik::window_mouse_button;
  EXPECT_EQ(engine_button_of(wb::Left{}), MouseButton::Left);
  EXPECT_EQ(engine_button_of(wb::Middle{}), MouseButton::Middle);
  EXPECT_EQ(engine_button_of(wb::Forward{}), MouseButton::Forward);
  EXPECT_EQ(engine_button_of(wb::Other{7}), mouse_button_other(7));
}

TEST(InputController, WalksAlongTheDiagonalAtWalkingOrRunningSpeed) {
  ControllerFixture f;
  f.key(KeyCode::KeyW);
  f.key(KeyCode::KeyD);
  f.step();
  const float walked = 5.0f * kDt / std::numbers::sqrt2_v<float>;
  EXPECT_VEC3_NEAR(f.camera_transform().translation, walked, 0, 5 - walked);
  f.key(KeyCode::ShiftLeft);
  f.step();
  const float ran = 15.0f * kDt / std::numbers::sqrt2_v<float>;
  EXPECT_VEC3_NEAR(f.camera_transform().translation, walked + ran, 0, 5 - walked - ran);
}

TEST(InputController, OppositeKeysCancel) {
  for (auto [a, b] : {std::pair{KeyCode::KeyW, KeyCode::KeyS}, std::pair{KeyCode::KeyA, KeyCode::KeyD},
                      std::pair{KeyCode::KeyE, KeyCode::KeyQ}}) {
    ControllerFixture f;
    f.key(a);
    f.key(b);
    f.step();
    EXPECT_VEC3_NEAR(f.camera_transform().translation, 0, 0, 5);
  }
}

TEST(InputController, UpMovesAlongTheWorldsVerticalEvenWhenLookingDown) {
  ControllerFixture f;
  f.camera_transform().rotation = quat_from_axis_angle(Vec3(1, 0, 0), -1.0f);
  f.key(KeyCode::KeyE);
  f.step();
  EXPECT_VEC3_NEAR(f.camera_transform().translation, 0, 5.0f * kDt, 5);
}

TEST(InputController, ARemoteCameraMoveActsForAFifthOfASecondAtMost) {
  ControllerFixture f;
  auto& remote = f.app.world().resource<RemoteCameraInput>();
  remote.direction = {1, 0, 0};
  remote.arrived_at = f.app.world().resource<Time>().elapsed_secs();
  f.step();  // 0.1 s after it arrived
  EXPECT_VEC3_NEAR(f.camera_transform().translation, 5.0f * kDt, 0, 5);
  f.step();  // 0.2 s: over
  EXPECT_VEC3_NEAR(f.camera_transform().translation, 5.0f * kDt, 0, 5);
}

TEST(InputController, VelocityDecaysButThePositionMovesOnlyWithADirection) {
  ControllerFixture f;
  f.key(KeyCode::KeyW);
  f.step();
  const Vec3 after_walk = f.camera_transform().translation;
  f.key(KeyCode::KeyW, false);
  auto velocity = [&] { return f.app.world().get<InputControllableEntity>(f.camera)->velocity; };
  EXPECT_VEC3_NEAR(velocity(), 0, 0, 5);
  f.step();
  EXPECT_VEC3_NEAR(velocity(), 0, 0, 2.5f);
  f.step();
  EXPECT_VEC3_NEAR(velocity(), 0, 0, 1.25f);
  EXPECT_EQ(f.camera_transform().translation, after_walk);
  for (int i = 0; i < 20; ++i) f.step();
  EXPECT_EQ(velocity(), Vec3(0.0f));  // cut off below 1e-6 squared
}

TEST(InputController, DraggingWithTheMoveButtonLooksAround) {
  ControllerFixture f;
  f.connect_glasses();
  f.app.world().resource<GlassStateValue>().get_mut().quat = {0, 0.6f, 0, 0.8f};
  // The right button and the wheel do nothing without a held screen.
  f.button(MouseButton::Right);
  f.app.world().write_message(MouseMotion{{90.0f, 0.0f}});
  f.app.world().write_message(MouseWheel{MouseScrollUnit::Line, 0, 3});
  f.step();
  EXPECT_EQ(f.camera_transform(), Transform::from_xyz(0, 0, 5));

  f.button(MouseButton::Right, false);
  // The pointer brought to where the press comes, in the frame of the
  // press: no drag yet, the view stays.
  f.button(MouseButton::Left);
  f.app.world().write_message(MouseMotion{{400.0f, 230.0f}});
  f.step();
  EXPECT_EQ(f.camera_transform(), Transform::from_xyz(0, 0, 5));

  f.app.world().write_message(MouseMotion{{90.0f, 45.0f}});  // sensitivity 1: 1/180 rad per unit
  f.step();
  const Quat expected = quat_from_axis_angle(Vec3(0, 1, 0), -0.5f) * quat_from_axis_angle(Vec3(1, 0, 0), -0.25f);
  EXPECT_TRUE(same_rotation(f.camera_transform().rotation, expected));
  EXPECT_VEC3_NEAR(f.camera_transform().translation, 0, 0, 5);
  const auto& glasses = f.app.world().resource<GlassStateValue>().get();
  EXPECT_EQ(glasses.glasses_reference, (std::array<float, 4>{0, 0.6f, 0, 0.8f}));
  EXPECT_EQ(glasses.camera_base_rotation, quat_to_xyzw(f.camera_transform().rotation));
}

TEST(InputController, WalkingMovesTheGlassesPositionReferences) {
  ControllerFixture f;
  f.connect_glasses();
  f.app.world().resource<GlassStateValue>().get_mut().last_scaled_position = std::array<float, 3>{1, 2, 3};
  f.key(KeyCode::KeyA);
  f.step();
  const auto& glasses = f.app.world().resource<GlassStateValue>().get();
  EXPECT_EQ(glasses.position_reference, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(glasses.reference_world_position, (std::array<float, 3>{-5.0f * kDt, 0, 5}));
}

TEST(InputController, PinchesMoveAlongTheCamerasBackAxis) {
  ControllerFixture f;
  f.app.world().write_message(PinchGesture{0.5f});
  f.app.world().write_message(PinchGesture{0.5f});
  f.step();
  EXPECT_VEC3_NEAR(f.camera_transform().translation, 0, 0, 5 - 1.5f);
}

TEST(InputController, AHeldScreenIsPushedMovedTurnedAndLetGo) {
  ControllerFixture f;
  // The camera looks along -x: its back axis is +x, its right axis -z.
  f.camera_transform().rotation = quat_from_axis_angle(Vec3(0, 1, 0), std::numbers::pi_v<float> / 2);
  const Entity screen = f.spawn_screen(Transform::from_xyz(0, 0, 0));
  f.state().grabbed_entity = screen;
  auto at = [&] { return f.transform(screen).translation; };

  f.key(KeyCode::KeyW);  // a fixed push per frame along the camera's back
  f.step();
  EXPECT_VEC3_NEAR(at(), 0.2f, 0, 0);
  f.step();
  EXPECT_VEC3_NEAR(at(), 0.4f, 0, 0);
  f.key(KeyCode::KeyW, false);
  f.key(KeyCode::KeyD);  // sideways at walking speed along the screen's own right axis
  f.step();
  EXPECT_VEC3_NEAR(at(), 0.4f + 5.0f * kDt, 0, 0);
  f.key(KeyCode::KeyD, false);

  f.app.world().write_message(MouseWheel{MouseScrollUnit::Line, 0, 2});  // 0.2 per line
  f.step();
  EXPECT_VEC3_NEAR(at(), 1.3f, 0, 0);
  f.app.world().write_message(MouseWheel{MouseScrollUnit::Pixel, 0, 16});  // 16 pixels are one line
  f.step();
  EXPECT_VEC3_NEAR(at(), 1.5f, 0, 0);

  f.button(MouseButton::Left);  // drag in the camera's plane, from the frame after the press
  f.app.world().write_message(MouseMotion{{300.0f, 80.0f}});
  f.step();
  EXPECT_VEC3_NEAR(at(), 1.5f, 0, 0);
  f.app.world().write_message(MouseMotion{{10.0f, 5.0f}});
  f.step();
  EXPECT_VEC3_NEAR(at(), 1.5f, -0.1f, -0.2f);
  EXPECT_TRUE(same_rotation(f.transform(screen).rotation, quat_identity()));
  EXPECT_EQ(f.camera_transform().translation, Vec3(0, 0, 5));  // the camera stays

  // Letting go of the left button releases the screen, but this frame still
  // acts on it: the right button, held since before, turns it about its own y.
  f.button(MouseButton::Right);
  f.step();
  EXPECT_TRUE(same_rotation(f.transform(screen).rotation, quat_identity()));
  f.button(MouseButton::Left, false);
  f.app.world().write_message(MouseMotion{{10.0f, 2.0f}});
  f.step();
  EXPECT_FALSE(f.state().grabbed_entity);
  EXPECT_TRUE(same_rotation(f.transform(screen).rotation, quat_from_axis_angle(Vec3(0, 1, 0), -0.04f)));

  f.state().grabbed_entity = screen;
  f.app.world().write_message(MouseMotion{{1.0f, -5.0f}});  // mostly vertical: about its own x
  f.key(KeyCode::KeyD);                                      // and the keys turn it instead of moving it
  f.step();
  const Quat turned = quat_from_axis_angle(Vec3(0, 1, 0), -0.04f) * quat_from_axis_angle(Vec3(0, 1, 0), -0.02f) *
                      quat_from_axis_angle(Vec3(1, 0, 0), 0.004f * -5.0f);
  EXPECT_TRUE(same_rotation(f.transform(screen).rotation, turned));
  EXPECT_VEC3_NEAR(at(), 1.5f, -0.1f, -0.2f);
  f.button(MouseButton::Right, false);
  f.step();
  EXPECT_FALSE(f.state().grabbed_entity);
}

TEST(InputController, CurvatureStepsWrapInSinglePrecision) {
  float c = 0.0f;
  for (int i = 1; i <= 9; ++i) {
    c = step_curvature(c, true);
    EXPECT_GT(c, 0.0f) << i;
    EXPECT_LE(c, 1.0f) << i;
  }
  EXPECT_EQ(step_curvature(c, true), 0.0f);  // the tenth sum is just above 1
  float d = 1.0f;
  for (int i = 1; i <= 9; ++i) d = step_curvature(d, false);
  EXPECT_GT(d, 0.0f);
  EXPECT_EQ(step_curvature(d, false), 1.0f);  // the tenth difference is just below 0
  EXPECT_EQ(step_curvature(0.0f, false), 1.0f);
}

TEST(InputController, CurvatureKeysBendTheHeldScreenOnly) {
  ControllerFixture f;
  const Entity screen = f.spawn_screen(Transform::identity());
  auto curvature = [&] { return f.app.world().get<VideoRendererInfo>(screen)->curvature; };
  f.key(KeyCode::KeyC);
  f.step();
  EXPECT_EQ(curvature(), 0.0f);  // nothing held
  f.key(KeyCode::KeyC, false);
  f.state().grabbed_entity = screen;
  for (int i = 0; i < 10; ++i) {
    f.key(KeyCode::KeyC);
    f.step();
    f.key(KeyCode::KeyC, false);
    f.step();
  }
  EXPECT_EQ(curvature(), 0.0f);
  auto changed = f.take<ScreenShapeChanged>();
  ASSERT_EQ(changed.size(), 10u);
  EXPECT_EQ(changed[0].screen, screen);
  f.key(KeyCode::KeyV);
  f.step();
  EXPECT_EQ(curvature(), 1.0f);
  f.step();  // held, not just pressed
  EXPECT_EQ(f.take<ScreenShapeChanged>().size(), 1u);
}

TEST(InputController, CalibrationAndDisplaySyncKeys) {
  ControllerFixture f;
  ::testing::internal::CaptureStdout();
  f.key(KeyCode::Space);
  f.key(KeyCode::KeyP);
  f.step();
  f.step();  // held keys act once
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Starting calibration\nSyncing displays positions\n");
  ASSERT_EQ(f.take<ev::FusionCommand>().size(), 1u);
  EXPECT_EQ(f.sync_triggers, 1);
}

TEST(InputController, RemoteKeysCountAsLocalOnes) {
  ControllerFixture f;
  using kx::input_events::BindableKey;
  namespace ik = kx::input_events;
  auto& remote = f.app.world().resource<RemoteKeyboardInput>();
  remote.events = {{BindableKey(ik::KeyCode::KeyW), true}, {BindableKey(ik::KeyCode::Space), true}};
  ::testing::internal::CaptureStdout();
  f.step();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Starting calibration\n");
  EXPECT_TRUE(f.app.world().resource<RemoteKeyboardInput>().events.empty());
  EXPECT_VEC3_NEAR(f.camera_transform().translation, 0, 0, 5 - 5.0f * kDt);
  remote.events = {{BindableKey(ik::KeyCode::KeyW), false}};
  f.step();
  f.step();
  EXPECT_VEC3_NEAR(f.camera_transform().translation, 0, 0, 5 - 5.0f * kDt);
}

TEST(InputController, NothingMovesWhileThePanelHasTheInput) {
  ControllerFixture f;
  f.app.insert_resource(GuiWants{.pointer_over_area = true});
  f.key(KeyCode::KeyW);
  f.key(KeyCode::Space);
  f.step();
  EXPECT_EQ(f.camera_transform().translation, Vec3(0, 0, 5));
  EXPECT_TRUE(f.take<ev::FusionCommand>().empty());
}

TEST(InputController, WithoutACameraOrAMovableScreenNothingHappens) {
  ControllerFixture f;
  f.state().camera_entity.reset();
  f.key(KeyCode::KeyW);
  f.step();
  EXPECT_EQ(f.camera_transform().translation, Vec3(0, 0, 5));

  f.state().camera_entity = f.camera;
  f.state().grabbed_entity = f.app.world().spawn(Transform::identity());  // not movable
  f.step();
  EXPECT_EQ(f.camera_transform().translation, Vec3(0, 0, 5));
}

}  // namespace
}  // namespace tarvel::plugins
