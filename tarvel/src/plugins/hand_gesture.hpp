#pragma once
// Hand gestures: the tracked hands as input for the workspace.
//
// Four systems, chained, each frame while hand tracking is on:
// - `process_hand_gestures`: a thumbs-up held 0.15 s recenters (the
//   `Recenter` hotkey event), at most once per 2 s;
// - `process_hand_pinch_click`: a pinch whose ray meets a screen clicks the
//   left button once at the cursor; one that meets no screen brings the
//   user back to the workspace window. The pinch latch makes one pinch one
//   action;
// - `process_hand_victory_scroll`: a victory sign moved 10 px up or down
//   locks the scroll direction; then every move turns the wheel;
// - `process_hand_pointer_hover`: a pointing hand moves the OS cursor to
//   where its ray meets a screen, within the display the cursor is on.
// Each gesture has its own switch in the hand-tracking settings.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include <glm/vec2.hpp>

#include "engine/app.hpp"
#include "engine/camera.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"
#include "plugins/gesture_desktop.hpp"
#include "plugins/hand_gizmos.hpp"
#include "plugins/passthrough_hand_tracking.hpp"
#include "plugins/resource_register.hpp"
#include "plugins/workspace_input.hpp"

namespace tarvel::plugins {

inline constexpr std::string_view kLogHandGesture = "tarvel::plugins::hand_gesture";

/// Thumbs-up recognition; hands are keyed by their position in the hand
/// list.
struct HandGestureEngineState {
  /// Seconds each hand has shown a thumbs-up (counted in frames where it does).
  std::map<std::size_t, float> thumbs_up_hold_secs;
  /// Seconds since each hand last showed a thumbs-up.
  std::map<std::size_t, float> thumbs_up_release_secs;
  /// Elapsed engine time at the last gesture recenter.
  float last_recenter_secs = 0.0f;
};

enum class VictoryScrollMode : std::uint8_t { LockedUp = 0, LockedDown = 1, Tracking = 2, Idle = 3 };

/// The pinch latch and the victory scroll.
struct HandPinchManipulationState {
  /// A pinch has produced its action and is still held.
  bool pinch_active = false;
  /// Position of the hand the victory scroll follows.
  std::size_t victory_hand = 0;
  /// Scroll point of the previous frame (camera-frame pixels).
  glm::vec2 victory_last_point{0.0f};
  /// Upward travel while not locked (negative: downward), pixels.
  float victory_travel = 0.0f;
  /// Seconds without a significant move while locked.
  float victory_still_secs = 0.0f;
  VictoryScrollMode victory_mode = VictoryScrollMode::Idle;
};

/// One screen as the hit test sees it.
struct GestureScreen {
  kx::engine::Entity entity;
  const kx::engine::GlobalTransform* transform = nullptr;
  const VideoRendererInfo* info = nullptr;
};

/// The screen a hand's ray meets and the point in that screen's pixels.
struct ScreenHit {
  kx::engine::Entity screen;
  glm::vec2 point{0.0f};
};

/// The nearest screen that the ray through image point `point` meets (its
/// flat quad, from either side), with the hit in the screen's capture
/// pixels. A tie keeps the earlier screen.
std::optional<ScreenHit> hand_ray_display_hit(glm::vec2 point, std::uint32_t frame_width, std::uint32_t frame_height,
                                              const kx::engine::GlobalTransform& plane,
                                              const kx::tarvel::data::AppSettings& settings, float camera_fov,
                                              const kx::engine::Vec3& camera_position,
                                              std::span<const GestureScreen> screens);

/// Puts the cursor at the centre of the primary window and asks for the
/// focus; nothing unless there is exactly one primary window.
void hand_gesture_back_to_ar_space(
    kx::engine::Query<kx::engine::Window, kx::engine::With<kx::engine::PrimaryWindow>> windows);

using GestureCameras =
    kx::engine::Query<const kx::engine::GlobalTransform, kx::engine::Option<const kx::engine::PerspectiveProjection>>;
using GesturePlanes = kx::engine::Query<const kx::engine::GlobalTransform, kx::engine::With<PassthroughBackground>>;
using GestureScreens = kx::engine::Query<kx::engine::Entity, const kx::engine::GlobalTransform, const VideoRendererInfo>;

void process_hand_gestures(kx::engine::Res<HandTrackingValue> settings,
                           kx::engine::Res<PassthroughHandTrackingResource> hands,
                           kx::engine::Res<kx::engine::Time> time, kx::engine::ResMut<HandGestureEngineState> state,
                           kx::engine::MessageWriter<HotKeyEvent> hotkeys);

void process_hand_pinch_click(
    kx::engine::Res<HandTrackingValue> settings, kx::engine::Res<AppSettingsValue> app_settings,
    kx::engine::Res<PassthroughHandTrackingResource> hands, kx::engine::Res<AppState> app_state,
    GestureCameras cameras, GesturePlanes planes, GestureScreens screens,
    kx::engine::ResMut<HandPinchManipulationState> state, kx::engine::ResMut<HandGestureDesktop> desktop,
    kx::engine::Query<kx::engine::Window, kx::engine::With<kx::engine::PrimaryWindow>> windows);

void process_hand_victory_scroll(kx::engine::Res<HandTrackingValue> settings,
                                 kx::engine::Res<PassthroughHandTrackingResource> hands,
                                 kx::engine::Res<kx::engine::Time> time,
                                 kx::engine::ResMut<HandPinchManipulationState> state,
                                 kx::engine::ResMut<HandGestureDesktop> desktop);

void process_hand_pointer_hover(kx::engine::Res<HandTrackingValue> settings,
                                kx::engine::Res<AppSettingsValue> app_settings,
                                kx::engine::Res<PassthroughHandTrackingResource> hands,
                                kx::engine::Res<AppState> app_state, GestureCameras cameras, GesturePlanes planes,
                                GestureScreens screens, kx::engine::Res<HandPinchManipulationState> state,
                                kx::engine::ResMut<HandGestureDesktop> desktop);

/// Adds the gesture state and the four systems under the run condition
/// `hand_tracking_runtime_enabled`. Uses the `HandGestureDesktop` that
/// exists, or the X server's.
struct HandGesturePlugin {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
