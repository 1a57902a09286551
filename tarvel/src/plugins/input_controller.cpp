#include "plugins/input_controller.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/geometric.hpp>

#include "base/print_line.hpp"
#include "plugins/engine_keys.hpp"
#include "plugins/ui_triggers.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
using kx::tarvel::data::InputAction;
using kx::tarvel::data::is_action_just_pressed;
using kx::tarvel::data::is_action_pressed;

constexpr float kVelocityCutoff = 1e-6f;      // squared length
constexpr float kPinchStep = -1.5f;           // along back, per pinch amount
constexpr float kHeldPushPerFrame = 0.2f;     // along the camera's back, per key frame
constexpr float kHeldDragPerUnit = 0.02f;     // per pointer unit
constexpr float kHeldTurnPerUnit = 0.004f;    // radians per pointer unit
constexpr float kWheelStep = 0.2f;            // per line
constexpr float kPixelsPerLine = 0.0625f;     // a pixel scroll in lines
constexpr float kCurvatureStep = 0.1f;

using kx::print_line;

Quat turn(const Vec3& axis, float angle) { return quat_from_axis_angle(axis, angle); }

/// The glasses' references follow a camera that was moved by hand.
void rebase_position(kx::tarvel::data::GlassState& s, const Transform& camera) {
  s.position_reference = s.last_scaled_position.value_or(std::array<float, 3>{0, 0, 0});
  s.reference_world_position = {camera.translation.x, camera.translation.y, camera.translation.z};
}
void rebase_rotation(kx::tarvel::data::GlassState& s, const Transform& camera) {
  s.glasses_reference = s.quat;
  s.camera_base_rotation = quat_to_xyzw(camera.rotation);
}

/// Moves by velocity along the entity's right and back axes and the
/// world's vertical axis.
void walk(Transform& t, const Vec3& velocity, float dt) {
  t.translation += t.right() * (velocity.x * dt) + Vec3(0.0f, velocity.y * dt, 0.0f) - t.back() * (velocity.z * dt);
}

}  // namespace

glm::vec3 key_direction(const kx::tarvel::data::InputController& controller,
                        const kx::input_events::KeyboardState& keyboard) {
  auto axis = [&](InputAction plus, InputAction minus) {
    return (is_action_pressed(controller, plus, keyboard) ? 1.0f : 0.0f) -
           (is_action_pressed(controller, minus, keyboard) ? 1.0f : 0.0f);
  };
  return {axis(InputAction::Right, InputAction::Left), axis(InputAction::Up, InputAction::Down),
          axis(InputAction::Forward, InputAction::Back)};
}

float step_curvature(float curvature, bool increase) {
  if (increase) {
    curvature += kCurvatureStep;
    if (curvature > 1.0f) curvature = 0.0f;
  } else {
    curvature -= kCurvatureStep;
    if (curvature < 0.0f) curvature = 1.0f;
  }
  return curvature;
}

void apply_remote_keyboard_input(ResMut<RemoteKeyboardInput> remote, ResMut<ButtonInput<KeyCode>> keyboard) {
  auto pending = std::move(remote->events);
  remote->events.clear();
  for (const auto& [key, pressed] : pending) {
    const auto code = engine_key_of(key);
    if (!code) continue;
    if (pressed) {
      keyboard->press(*code);
    } else {
      keyboard->release(*code);
    }
  }
}

void run_input_controller(Res<Time> time, Res<AccumulatedMouseMotion> motion, Res<AccumulatedMouseScroll> scroll,
                          MessageReader<PinchGesture> pinches, Res<ButtonInput<MouseButton>> buttons,
                          Res<ButtonInput<KeyCode>> keyboard, Res<RemoteCameraInput> remote_camera,
                          Res<InputControllerValue> controller_value, ResMut<AppState> app_state,
                          Query<Transform, InputControllableEntity, With<WorkspaceCamera>> cameras,
                          Query<Transform, InputControllableEntity, Without<WorkspaceCamera>> held,
                          Option<ResMut<GlassStateValue>> glass_state) {
  // Every pinch of this frame is read, whatever happens below.
  float pinch = 0.0f;
  for (const PinchGesture& p : pinches.read()) pinch += p.amount;

  if (!app_state->camera_entity) return;
  auto camera = cameras.get(*app_state->camera_entity);
  if (!camera) return;
  Transform& camera_transform = std::get<0>(*camera);
  const Transform c = camera_transform;  // C: the camera as it was at the start of the frame

  // The controlled entity: the camera, or the held screen.
  const bool camera_mode = !app_state->grabbed_entity.has_value();
  Transform* target = &camera_transform;
  InputControllableEntity* controlled = &std::get<1>(*camera);
  if (!camera_mode) {
    auto screen = held.get(*app_state->grabbed_entity);
    if (!screen) return;
    target = &std::get<0>(*screen);
    controlled = &std::get<1>(*screen);
  }
  InputControllableEntity& controllable = *controlled;

  const auto& controller = controller_value->get();
  const EngineKeyboard keys(*keyboard);
  Vec3 d = key_direction(controller, keys);
  if (camera_mode && time->elapsed_secs() - remote_camera->arrived_at <= kRemoteCameraInputLifetime) {
    d += Vec3(remote_camera->direction[0], remote_camera->direction[1], remote_camera->direction[2]);
  }
  const bool moving = d != Vec3(0.0f);
  if (moving) {
    const bool run = is_action_pressed(controller, InputAction::Run, keys);
    controllable.velocity = glm::normalize(d) * (run ? controller.run_speed : controller.walk_speed);
  } else {
    controllable.velocity *= 1.0f - std::clamp(controllable.damping, 0.0f, 1.0f);
    if (glm::dot(controllable.velocity, controllable.velocity) < kVelocityCutoff) controllable.velocity = Vec3(0.0f);
  }
  const Vec3 velocity = controllable.velocity;

  if (pinch != 0.0f) target->translation += c.back() * (kPinchStep * pinch);

  const float dt = time->delta_secs();
  const Vec3 m(motion->delta.x, motion->delta.y, 0.0f);
  const bool pointer_moved = m.x != 0.0f || m.y != 0.0f;
  const MouseButton move_button = engine_button_of(controller.mouse_key_grab_to_move);
  const MouseButton rotate_button = engine_button_of(controller.mouse_key_grab_to_rotate);
  const bool grab_to_rotate = buttons->pressed(rotate_button);
  // A drag is the pointer's motion while its button is held. In the frame
  // in which the button went down, the motion came (at least in part)
  // before the press: the pointer being brought to where the user clicks.
  // It turns and moves nothing, or a click on a slow frame would swing the
  // view away.
  const auto dragging = [&](MouseButton b) { return pointer_moved && buttons->pressed(b) && !buttons->just_pressed(b); };
  const bool drag_to_move = dragging(move_button);
  const bool drag_to_rotate = dragging(rotate_button);

  if (camera_mode) {
    if (moving) {
      walk(camera_transform, velocity, dt);
      if (glass_state) rebase_position(glass_state->get_mut(), camera_transform);
    }
    if (drag_to_move) {
      const float a = controller.sensitivity / 180.0f;
      camera_transform.rotate(turn(Vec3(0, 1, 0), -m.x * a));
      camera_transform.rotate_local(turn(Vec3(1, 0, 0), -m.y * a));
      if (glass_state) rebase_rotation(glass_state->get_mut(), camera_transform);
    }
    return;
  }

  Transform& g = *target;
  if (grab_to_rotate) {
    const float rs = controller.rotation_sensitivity;
    if (d.x != 0.0f) g.rotate_local(turn(Vec3(0, 1, 0), -d.x * rs));
    if (d.z != 0.0f) g.rotate_local(turn(Vec3(1, 0, 0), -d.z * rs));
    if (d.y != 0.0f) g.rotate_local(turn(Vec3(0, 0, 1), -d.y * rs));
  } else if (d.z != 0.0f) {
    g.translation += c.back() * (kHeldPushPerFrame * d.z);
  } else if (moving) {
    walk(g, velocity, dt);
  }
  if (buttons->just_released(MouseButton::Left) || buttons->just_released(MouseButton::Right))
    app_state->grabbed_entity.reset();  // the rest of this frame still acts on the screen
  if (drag_to_move) g.translation += c.right() * (kHeldDragPerUnit * m.x) - c.up() * (kHeldDragPerUnit * m.y);
  if (drag_to_rotate) {
    if (std::abs(m.x) > std::abs(m.y)) {
      g.rotate_local(turn(Vec3(0, 1, 0), -kHeldTurnPerUnit * m.x));
    } else {
      g.rotate_local(turn(Vec3(1, 0, 0), kHeldTurnPerUnit * m.y));
    }
  }
  const float lines = scroll->unit == MouseScrollUnit::Pixel ? scroll->delta.y * kPixelsPerLine : scroll->delta.y;
  if (lines != 0.0f) g.translation += c.back() * (kWheelStep * lines);
}

void update_curvature(Res<ButtonInput<KeyCode>> keyboard, Res<AppState> app_state,
                      Res<InputControllerValue> controller_value, Query<VideoRendererInfo> screens,
                      MessageWriter<ScreenShapeChanged> changed) {
  if (!app_state->grabbed_entity) return;
  VideoRendererInfo* info = screens.get(*app_state->grabbed_entity);
  if (!info) return;
  const auto& controller = controller_value->get();
  const EngineKeyboard keys(*keyboard);
  const bool increase = is_action_just_pressed(controller, InputAction::CurvatureIncrease, keys);
  const bool decrease = is_action_just_pressed(controller, InputAction::CurvatureDecrease, keys);
  if (increase) info->curvature = step_curvature(info->curvature, true);
  if (decrease) info->curvature = step_curvature(info->curvature, false);
  if (increase || decrease) changed.write(ScreenShapeChanged{*app_state->grabbed_entity});
}

void input_controller_listener(Res<ButtonInput<KeyCode>> keyboard, Res<InputControllerValue> controller_value,
                               MessageWriter<kx::ar_driver_utils::events::FusionCommand> fusion, Commands commands) {
  const auto& controller = controller_value->get();
  const EngineKeyboard keys(*keyboard);
  if (is_action_just_pressed(controller, InputAction::StartCalibration, keys)) {
    print_line("Starting calibration");
    fusion.write(kx::ar_driver_utils::events::fusion_command::StartCalibration{});
  }
  if (is_action_just_pressed(controller, InputAction::SyncDisplaysPositions, keys)) {
    print_line("Syncing displays positions");
    commands.trigger(SyncDisplayPositionsTrigger{});
  }
}

void InputControllerPlugin::build(App& app) const {
  app.add_message<PinchGesture>();
  app.add_message<ScreenShapeChanged>();
  app.add_message<kx::ar_driver_utils::events::FusionCommand>();
  app.add_systems(Schedule::Update,
                  chain(apply_remote_keyboard_input, run_input_controller, update_curvature, input_controller_listener)
                      .run_if(not_(Condition(should_block_input))));
}

}  // namespace tarvel::plugins
