#include "plugins/recenter.hpp"

#include <array>

#include <glm/geometric.hpp>

#include "plugins/engine_keys.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
using kx::common_qor::HotKeyAction;
using kx::tarvel::data::InputAction;

constexpr std::array kDigits = {KeyCode::Digit1, KeyCode::Digit2, KeyCode::Digit3, KeyCode::Digit4, KeyCode::Digit5,
                                KeyCode::Digit6, KeyCode::Digit7, KeyCode::Digit8, KeyCode::Digit9};

}  // namespace

Transform camera_in_front_of(const Transform& screen, const Transform& camera) {
  Transform placed = camera;
  placed.translation = screen.translation + kRecenterDistance * (screen.rotation * Vec3(0, 0, -1));
  Vec3 direction = screen.translation - placed.translation;
  if (!(glm::dot(direction, direction) > 1e-12f)) direction = Vec3(0, 0, -1);
  placed.look_to(direction, screen.rotation * Vec3(0, -1, 0));
  return placed;
}

void recenter_screen(Res<ButtonInput<KeyCode>> keyboard, Res<InputControllerValue> controller,
                     MessageReader<HotKeyEvent> hotkeys,
                     Query<Transform, With<VideoRendererInfo>, Without<WorkspaceCamera>> screens,
                     Query<Transform, With<WorkspaceCamera>> cameras, Option<ResMut<GlassStateValue>> glass_state,
                     Local<SelectedScreen> selected) {
  // The events are read in every frame: a recenter with no screen to go to
  // is over, not kept for later.
  bool recenter_event = false;
  for (const HotKeyEvent& e : hotkeys.read()) recenter_event |= e.action == HotKeyAction::Recenter;

  const std::size_t n = screens.count();
  if (n == 0) return;

  bool digit = false;
  for (std::size_t i = 0; i < kDigits.size(); ++i) {
    if (keyboard->just_pressed(kDigits[i]) && n > i) {
      selected->index = i;
      digit = true;
    }
  }
  const EngineKeyboard keys(*keyboard);
  if (kx::tarvel::data::is_action_just_pressed(controller->get(), InputAction::Recenter, keys) || recenter_event) {
    selected->index = (selected->index + 1) % n;
  } else if (!digit) {
    return;
  }

  // The screen at the selected index; it may point past the end after
  // screens went away, which the checks above bring back into range.
  std::optional<Transform> screen;
  std::size_t i = 0;
  for (const Transform& t : screens) {
    if (i++ == selected->index) {
      screen = t;
      break;
    }
  }
  Transform* camera = cameras.single();
  if (!screen || !camera) return;
  *camera = camera_in_front_of(*screen, *camera);

  if (glass_state) {
    auto& s = glass_state->get_mut();
    s.glasses_reference = s.quat;
    s.camera_base_rotation = quat_to_xyzw(camera->rotation);
    s.position_reference = s.last_scaled_position.value_or(std::array<float, 3>{0, 0, 0});
    s.reference_world_position = {camera->translation.x, camera->translation.y, camera->translation.z};
  }
}

void RecenterPlugin::build(App& app) const {
  app.add_message<HotKeyEvent>();
  app.add_systems(Schedule::PostUpdate, system(recenter_screen).run_if(not_(Condition(should_block_input))));
}

}  // namespace tarvel::plugins
