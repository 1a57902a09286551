#include "plugins/glasses_manager.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/debug.hpp"
#include "base/log.hpp"
#include "base/print_line.hpp"
#include "common_qor/storage_manager.hpp"
#include "data/settings_changes.hpp"
#include "plugins/glasses_bridge.hpp"
#include "plugins/ui_triggers.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
namespace ev = kx::ar_driver_utils::events;
namespace fe = ev::fusion_event;
namespace cm = kx::ipc::client_message;
using kx::tarvel::data::GlassState;

constexpr std::string_view kLog = "tarvel::plugins::glasses_manager";

using kx::print_line;

/// The calibration text as a screen-space element at the top of the window.
void spawn_calibration_text(Commands& commands, std::vector<Entity>& texts) {
  const Entity e = commands
                       .spawn(Text{calibration_text(0.0f)}, TextFont{.font_size = 28.0f}, TextColor{Color::white()},
                              Node{.position_type = PositionType::Absolute, .left = Val::px(24), .top = Val::px(24)},
                              GlobalZIndex{20}, CalibrationProgress{})
                       .id();
  texts.push_back(e);
}

}  // namespace

std::string calibration_text(float progress) {
  const float percent = progress * 100.0f;
  unsigned n = 0;
  if (percent >= 255.0f) {
    n = 255;
  } else if (percent > 0.0f) {  // false for NaN
    n = static_cast<unsigned>(percent);
  }
  return "Calibrating " + std::to_string(n) + "%";
}

bool apply_head_pose(GlassState& glass, const std::array<float, 4>& orientation,
                     const std::optional<std::array<float, 3>>& position, Transform& camera) {
  const Quat relative = glm::conjugate(quat_from_xyzw(glass.glasses_reference)) * quat_from_xyzw(orientation);
  const Vec3 angles = to_euler_yxz(relative);
  float yaw = glass.invert_yaw ? -angles.x : angles.x;
  float pitch = glass.invert_pitch ? -angles.y : angles.y;
  float roll = glass.invert_roll ? -angles.z : angles.z;
  yaw *= glass.yaw_sensitivity;
  pitch *= glass.pitch_sensitivity;
  roll *= glass.roll_sensitivity;
  const Quat base = quat_from_xyzw(glass.camera_base_rotation);
  camera.rotation = base * from_euler_yxz(yaw, pitch, roll);

  if (!position || glass.pause_6dof) return false;
  const std::array<float, 3> scaled{(*position)[0] * glass.six_dof_sensitivity,
                                    (*position)[1] * glass.six_dof_sensitivity,
                                    (*position)[2] * glass.six_dof_sensitivity};
  if (glass.last_scaled_position) {
    glass.last_scaled_position = scaled;
    const auto& ref = glass.position_reference;
    // The glasses' y grows downwards.
    const Vec3 d(scaled[0] - ref[0], -(scaled[1] - ref[1]), scaled[2] - ref[2]);
    const auto& origin = glass.reference_world_position;
    camera.translation = Vec3(origin[0], origin[1], origin[2]) + base * d;
    return false;
  }
  KX_INFO(kLog, "Starting 6dof tracking");
  glass.last_scaled_position = scaled;
  glass.position_reference = scaled;
  glass.reference_world_position = {camera.translation.x, camera.translation.y, camera.translation.z};
  return true;
}

void glasses_event_system(Commands commands, Option<ResMut<GlassStateValue>> glass_state,
                          MessageWriter<ev::FusionEvent> events, MessageReader<ev::FusionCommand> commands_in,
                          ResMut<kx::ar_bridge::ArBridge> bridge, Query<Transform, With<Camera>> cameras) {
  exchange_with_bridge(*bridge, commands_in, [&](ev::FusionEvent event) {
    const auto* imu = std::get_if<fe::UpdateImu>(&event);
    if (imu == nullptr) {
      events.write(std::move(event));
      return true;
    }
    // Without glasses settings, or with 3DoF paused, this sample is dropped
    // and the rest wait for the next step.
    if (!glass_state || glass_state->get().pause_3dof) return false;
    GlassState& glass = glass_state->get_mut();
    glass.quat = imu->orientation;
    for (Transform& camera : cameras) {
      if (apply_head_pose(glass, imu->orientation, imu->position, camera)) {
        commands.trigger(ShowPopupTrigger{kSixDofPopup});
      }
    }
    return true;
  });
}

void glass_state_loader(MessageReader<ev::FusionEvent> events, Option<ResMut<GlassStateValue>> glass_state,
                        Commands commands, MessageWriter<kx::ipc::ClientMessage> client,
                        Query<Entity, Text, With<CalibrationProgress>> progress_texts,
                        Local<std::vector<ev::FusionEvent>> pending) {
  std::vector<ev::FusionEvent> work;
  for (const auto& event : events.read()) work.push_back(event);
  if (glass_state) {
    while (!pending->empty()) {
      print_line("Adding pending fusion event to query: " + kx::debug(pending->back()));
      work.push_back(std::move(pending->back()));
      pending->pop_back();
    }
  }

  GlassState* glass = glass_state ? &glass_state->get_mut() : nullptr;
  // Whether glasses settings exist once this run's queued changes apply.
  bool present = glass != nullptr;
  // The calibration texts, those spawned in this run included.
  std::vector<Entity> texts;
  for (auto [e, text] : progress_texts) texts.push_back(e);

  for (ev::FusionEvent& event : work) {
    bool stop = false;
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, fe::CalibrationProgress>) {
            if (glass) glass->calibration_progress = e.progress;
            for (Entity t : texts) {
              if (auto item = progress_texts.get(t)) {
                std::get<1>(*item).text = calibration_text(e.progress);
              } else {
                commands.entity(t).insert(Text{calibration_text(e.progress)});
              }
            }
          } else if constexpr (std::is_same_v<E, fe::CalibrationStarted>) {
            if (glass) {
              glass->is_calibrating = e.started;
              if (!e.started) glass->calibration_progress.reset();
            }
            if (e.started) {
              if (texts.empty()) {
                client.write(cm::CalibrationStarted{});
                spawn_calibration_text(commands, texts);
              }
            } else {
              for (Entity t : texts) {
                commands.entity(t).despawn();
                client.write(cm::CalibrationComplete{});
              }
              texts.clear();
            }
          } else if constexpr (std::is_same_v<E, fe::Calibrated>) {
            print_line(std::string("Glasses calibrated: ") + (e.calibrated ? "true" : "false"));
            if (!e.calibrated) commands.trigger(ShowPopupTrigger{kNotCalibratedPopup});
            if (glass) {
              glass->is_calibrated = e.calibrated;
            } else {
              print_line("Failed to update calibration status");
              if (pending->size() >= kMaxPendingEvents) pending->erase(pending->begin());
              pending->push_back(event);
            }
          } else if constexpr (std::is_same_v<E, fe::GlassConnected>) {
            if (present) {
              print_line("No need to spawn glasses local state");
              stop = true;
              return;
            }
            const std::string key = kx::storage_manager::glasses_key(e.name);
            auto value = kx::storage_manager::create_persistent(kx::tarvel::data::glass_state_name(key),
                                                                GlassState::with_key(key));
            print_line("Glasses local state: " + kx::debug(value.get()));
            commands.insert_resource(std::move(value));
            commands.trigger(ShowPopupTrigger{"Glasses connected"});
            present = true;
          } else if constexpr (std::is_same_v<E, fe::GlassDisconnected>) {
            print_line("Glasses disconnected: " + e.name);
            commands.trigger(ShowPopupTrigger{"Glasses disconnected"});
            if (present) commands.remove_resource<GlassStateValue>();
            present = false;
          } else if constexpr (std::is_same_v<E, fe::UpdateImu>) {
          } else if constexpr (std::is_same_v<E, fe::ZembraStatReport>) {
            client.write(cm::GlassesFusionEvent{event});
          } else if constexpr (std::is_same_v<E, fe::Error>) {
            // Shown here, and told to the control application, whose
            // window is where the user acts.
            commands.trigger(ShowPopupTrigger{e.message});
            client.write(cm::GlassesFusionEvent{event});
          }
        },
        event);
    if (stop) break;
  }
}

void GlassesManagerPlugin::build(App& app) const {
  app.add_systems(Schedule::FixedPreUpdate, glasses_event_system);
  app.add_systems(Schedule::FixedUpdate, glass_state_loader);
}

}  // namespace tarvel::plugins
