#include "plugins/passthrough_hand_tracking.hpp"

#include <string>

#include "engine/color.hpp"
#include "engine/commands.hpp"
#include "engine/schedule.hpp"
#include "engine/ui.hpp"
#include "plugins/hand_gizmos.hpp"

namespace tarvel::plugins {

using namespace kx::engine;
using kx::passthrough::HandDetectorSettings;

bool hand_tracking_runtime_enabled(Option<Res<HandTrackingValue>> settings) {
  return settings && settings->get().enabled;
}

void sync_hand_tracking_settings(Res<HandTrackingValue> settings, Option<Res<HandTrackingChannels>> channels) {
  if (!channels) return;
  const auto& s = settings->get();
  channels->enabled->store(s.enabled);
  const HandDetectorSettings wanted = HandDetectorSettings::from(
      s.detector_conf, s.max_detections, s.min_landmark_score, s.brightness_scale, s.brightness_bias);
  // A poisoned slot keeps what it holds.
  (void)channels->settings->with([&](HandDetectorSettings& slot) { slot = wanted; });
}

void sync_hand_tracking_results(Res<Time> time, Res<HandTrackingValue> settings,
                                Option<Res<HandTrackingChannels>> channels,
                                ResMut<PassthroughHandTrackingResource> resource,
                                ResMut<HandTrackingStabilizer> stabilizer) {
  if (!channels) return;
  if (!settings->get().enabled) {
    *resource = PassthroughHandTrackingResource{};
    return;
  }
  const float now = time->elapsed_secs();
  // The lock is held for the whole merge, so the detector cannot publish
  // halfway through it. A poisoned slot leaves the last good hands.
  (void)channels->results->with([&](const HandResults& results) {
    HandResults stable = stabilizer->stabilize(results, now);
    *resource = PassthroughHandTrackingResource{std::move(stable.hands), stable.frame_width, stable.frame_height};
  });
}

void manage_hand_tracking_loading_overlay(Commands commands, Res<HandTrackingValue> settings,
                                          Option<Res<HandTrackingChannels>> channels,
                                          Query<Entity, With<HandTrackingLoadingOverlay>> labels) {
  const bool wanted = channels && settings->get().enabled && !channels->ready->load();
  if (!wanted) {
    for (Entity e : labels) commands.entity(e).despawn();
    return;
  }
  if (!labels.empty()) return;
  // The text with a drop shadow: the same text in black at 75 % behind it,
  // 4 pixels right and down.
  const std::string text(kHandTrackingLoadingText);
  const TextFont font{.font_size = 14.0f};
  commands
      .spawn(Node{.position_type = PositionType::Absolute, .left = Val::px(16), .top = Val::px(16)},
             GlobalZIndex{20}, HandTrackingLoadingOverlay{})
      .with_children([&](ChildSpawner& c) {
        c.spawn(Node{.position_type = PositionType::Absolute, .left = Val::px(4), .top = Val::px(4)}, Text{text},
                font, TextColor{Color::black().with_alpha(0.75f)});
        c.spawn(Node{.position_type = PositionType::Absolute, .left = Val::px(0), .top = Val::px(0)}, Text{text},
                font, TextColor{Color::white().with_alpha(0.85f)});
      });
}

void PassthroughHandTrackingPlugin::build(App& app) const {
  app.init_resource<PassthroughHandTrackingResource>();
  app.init_resource<HandTrackingStabilizer>();
  app.add_systems(Schedule::Update,
                  chain(sync_hand_tracking_settings, sync_hand_tracking_results, manage_hand_tracking_loading_overlay,
                        system(draw_hand_gizmos).run_if(hand_tracking_runtime_enabled)));
}

}  // namespace tarvel::plugins
