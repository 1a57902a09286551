#pragma once
// Hand tracking in the engine: feeds the user's settings to the detector
// thread, takes the detector's newest hands through the stabilizer into
// `PassthroughHandTrackingResource`, shows "Loading hand tracking…" while
// the detector is being built, and draws the hands (hand_gizmos.hpp).
//
// The detector thread and its slots (`HandTrackingChannels`) belong to the
// passthrough set-up, which inserts the slots when its workers start; every
// system here does nothing (or removes the label) while they are missing.
// Per frame, chained: `sync_hand_tracking_settings`,
// `sync_hand_tracking_results`, `manage_hand_tracking_loading_overlay`,
// `draw_hand_gizmos` (only while hand tracking is on).

#include <cstdint>
#include <string_view>
#include <vector>

#include "data/hand_tracking_settings.hpp"
#include "engine/app.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "hand_detection/detector.hpp"
#include "passthrough/passthrough_shared.hpp"
#include "persistent/persistent.hpp"
#include "plugins/hand_tracking_stabilizer.hpp"

namespace tarvel::plugins {

using HandTrackingValue = kx::persistent::Persistent<kx::tarvel::data::HandTrackingSettings>;
/// The slots shared with the detector thread (an engine resource).
using HandTrackingChannels = kx::passthrough::PassthroughHandTrackingChannels<kx::hand_detection::DetectedHand>;

/// The stabilised hands of the newest frame, for the hand drawing and the
/// gestures (a resource; only `sync_hand_tracking_results` writes it).
struct PassthroughHandTrackingResource {
  std::vector<kx::hand_detection::DetectedHand> hands;
  /// The camera frame the hands were found in: the pixel space of every
  /// landmark.
  std::uint32_t frame_width = 0;
  std::uint32_t frame_height = 0;
};

/// Marks the loading label's UI entity.
struct HandTrackingLoadingOverlay {};

inline constexpr std::string_view kHandTrackingLoadingText = "Loading hand tracking\u2026";

/// Run condition: hand tracking is switched on (false without the settings).
bool hand_tracking_runtime_enabled(kx::engine::Option<kx::engine::Res<HandTrackingValue>> settings);

/// Copies the switch and the detector settings into the slots, every frame.
void sync_hand_tracking_settings(kx::engine::Res<HandTrackingValue> settings,
                                 kx::engine::Option<kx::engine::Res<HandTrackingChannels>> channels);

/// Stabilises the detector's newest result into the resource (emptied while
/// hand tracking is off).
void sync_hand_tracking_results(kx::engine::Res<kx::engine::Time> time, kx::engine::Res<HandTrackingValue> settings,
                                kx::engine::Option<kx::engine::Res<HandTrackingChannels>> channels,
                                kx::engine::ResMut<PassthroughHandTrackingResource> resource,
                                kx::engine::ResMut<HandTrackingStabilizer> stabilizer);

/// Keeps one loading label while the detector is being built and hand
/// tracking is on, none otherwise.
void manage_hand_tracking_loading_overlay(
    kx::engine::Commands commands, kx::engine::Res<HandTrackingValue> settings,
    kx::engine::Option<kx::engine::Res<HandTrackingChannels>> channels,
    kx::engine::Query<kx::engine::Entity, kx::engine::With<HandTrackingLoadingOverlay>> labels);

struct PassthroughHandTrackingPlugin {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
