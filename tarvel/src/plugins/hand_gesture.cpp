#include "plugins/hand_gesture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "base/log.hpp"
#include "engine/schedule.hpp"
#include "plugins/hand_poses.hpp"

namespace tarvel::plugins {

using namespace kx::engine;
using kx::common_qor::HotKeyAction;
using kx::hand_detection::DetectedHand;

namespace {

constexpr float kThumbsUpHoldSecs = 0.15f;
constexpr float kThumbsUpReleaseSecs = 0.12f;
constexpr float kRecenterPauseSecs = 2.0f;
constexpr float kVictoryLockTravel = 10.0f;
constexpr float kVictoryMoveThreshold = 2.5f;
constexpr float kVictoryStillSecs = 0.12f;
constexpr float kHitEpsilon = 1.1920929e-7f;

/// Rounded half away from zero and saturated; NaN as 0.
std::int64_t round_to_i64(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::round(v);
  if (r >= 9.2233720e18f) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2233720e18f) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

/// The camera of the workspace, its field of view and the single image
/// plane, when all exist.
struct AimFrame {
  Vec3 camera_position;
  float fov;
  const GlobalTransform* plane;
};

std::optional<AimFrame> aim_frame(const AppState& app_state, const GestureCameras& cameras,
                                  const GesturePlanes& planes, const kx::tarvel::data::AppSettings& settings) {
  if (!app_state.camera_entity) return std::nullopt;
  auto camera = cameras.get(*app_state.camera_entity);
  if (!camera) return std::nullopt;
  const GlobalTransform* plane = planes.single();
  if (plane == nullptr) return std::nullopt;
  const auto& [transform, projection] = *camera;
  return AimFrame{transform.translation(), camera_vertical_fov(projection, settings), plane};
}

std::vector<GestureScreen> gather_screens(const GestureScreens& screens) {
  std::vector<GestureScreen> out;
  for (auto [entity, transform, info] : screens) out.push_back(GestureScreen{entity, &transform, &info});
  return out;
}

}  // namespace

std::optional<ScreenHit> hand_ray_display_hit(glm::vec2 point, std::uint32_t frame_width, std::uint32_t frame_height,
                                              const GlobalTransform& plane,
                                              const kx::tarvel::data::AppSettings& settings, float camera_fov,
                                              const Vec3& camera_position, std::span<const GestureScreen> screens) {
  const float w = static_cast<float>(std::max<std::uint32_t>(frame_width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(frame_height, 1));
  const ImagePointRay ray =
      image_point_ray(point.x, point.y, w, h, camera_position, plane, settings.passthrough_fov_angle, camera_fov);
  const Vec3 o = ray.origin;
  const Vec3 d = ray.direction;

  std::optional<ScreenHit> best;
  float best_t = 0.0f;
  for (const GestureScreen& screen : screens) {
    const glm::mat3 m(screen.transform->matrix);
    const Vec3 t0 = screen.transform->translation();
    const Vec3 n = glm::normalize(m * Vec3(0.0f, 0.0f, 1.0f));
    const float dn = glm::dot(d, n);
    if (!(std::abs(dn) > kHitEpsilon)) continue;  // along the plane (or no plane)
    const float t = glm::dot(t0 - o, n) / dn;
    if (!(t > kHitEpsilon)) continue;  // behind or at the origin
    const Vec3 local = glm::inverse(m) * (o + t * d - t0);
    const float qw = screen.info->width, qh = screen.info->height;
    if (!(std::abs(local.x) <= qw / 2 && std::abs(local.y) <= qh / 2 && qw > kHitEpsilon && qh > kHitEpsilon))
      continue;
    const float u = (local.x + qw / 2) / qw;
    const float v = (local.y + qh / 2) / qh;
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f)) continue;
    if (best && !(t < best_t)) continue;
    best_t = t;
    best = ScreenHit{screen.entity, glm::vec2(u * static_cast<float>(screen.info->capture_width),
                                              v * static_cast<float>(screen.info->capture_height))};
  }
  return best;
}

void hand_gesture_back_to_ar_space(Query<Window, With<PrimaryWindow>> windows) {
  Window* window = windows.single();
  if (window == nullptr) return;
  const float scale = window->resolution.scale_factor;
  window->set_cursor_position(
      glm::vec2(window->resolution.width() * 0.5f * scale, window->resolution.height() * 0.5f * scale));
  window->focused = true;
  KX_INFO(kLogHandGesture, "Hand gesture: pinch outside display -> back to ZI vivaz");
}

void process_hand_gestures(Res<HandTrackingValue> settings, Res<PassthroughHandTrackingResource> hands,
                           Res<Time> time, ResMut<HandGestureEngineState> state, MessageWriter<HotKeyEvent> hotkeys) {
  auto& hold = state->thumbs_up_hold_secs;
  auto& release = state->thumbs_up_release_secs;
  if (!settings->get().thumbs_up_recenter_enabled) {
    hold.clear();
    release.clear();
    return;
  }
  const std::size_t count = hands->hands.size();
  std::erase_if(hold, [&](const auto& entry) { return entry.first >= count; });
  std::erase_if(release, [&](const auto& entry) { return entry.first >= count; });
  const float dt = time->delta_secs();
  for (std::size_t i = 0; i < count; ++i) {
    if (is_thumbs_up_gesture(hands->hands[i])) {
      release.erase(i);
      if ((hold[i] += dt) >= kThumbsUpHoldSecs) {
        const float now = time->elapsed_secs();
        if (now - state->last_recenter_secs >= kRecenterPauseSecs) {
          KX_INFO(kLogHandGesture, "Hand gesture: thumbs up hold -> recenter");
          hotkeys.write(HotKeyEvent{HotKeyAction::Recenter});
          state->last_recenter_secs = now;
        }
        hold.erase(i);
      }
    } else if ((release[i] += dt) >= kThumbsUpReleaseSecs) {
      release.erase(i);
      hold.erase(i);
    }
  }
}

void process_hand_pinch_click(Res<HandTrackingValue> settings, Res<AppSettingsValue> app_settings,
                              Res<PassthroughHandTrackingResource> hands, Res<AppState> app_state,
                              GestureCameras cameras, GesturePlanes planes, GestureScreens screens,
                              ResMut<HandPinchManipulationState> state, ResMut<HandGestureDesktop> desktop,
                              Query<Window, With<PrimaryWindow>> windows) {
  if (!settings->get().pinch_click_enabled) {
    state->pinch_active = false;
    return;
  }
  const auto& app = app_settings->get();
  const auto aim = aim_frame(*app_state, cameras, planes, app);
  if (!aim) return;
  const auto pinching = std::find_if(hands->hands.begin(), hands->hands.end(),
                                     [](const DetectedHand& hand) { return is_pinch_gesture(hand); });
  if (pinching == hands->hands.end()) {
    state->pinch_active = false;
    return;
  }
  const auto point = pinch_point(*pinching);
  if (!point) return;
  if (state->pinch_active) return;
  const std::vector<GestureScreen> list = gather_screens(screens);
  if (hand_ray_display_hit(*point, hands->frame_width, hands->frame_height, *aim->plane, app, aim->fov,
                           aim->camera_position, list)) {
    simulate_left_click(*desktop);
  } else {
    hand_gesture_back_to_ar_space(windows);
  }
  state->pinch_active = true;
}

void process_hand_victory_scroll(Res<HandTrackingValue> settings, Res<PassthroughHandTrackingResource> hands,
                                 Res<Time> time, ResMut<HandPinchManipulationState> state,
                                 ResMut<HandGestureDesktop> desktop) {
  const auto& s = settings->get();
  HandPinchManipulationState& st = *state;
  if (!s.victory_scroll_enabled || st.pinch_active) {
    st.victory_mode = VictoryScrollMode::Idle;
    return;
  }
  const auto& list = hands->hands;
  const auto victory = std::find_if(list.begin(), list.end(), [](const DetectedHand& h) { return is_victory_gesture(h); });
  const DetectedHand* hand = victory == list.end() ? nullptr : &*victory;
  const kx::hand_detection::HandLandmark* index_tip = nullptr;
  const kx::hand_detection::HandLandmark* middle_tip = nullptr;
  if (hand != nullptr) {
    for (const auto& l : hand->landmarks) {
      if (l.id == 8 && index_tip == nullptr) index_tip = &l;
      if (l.id == 12 && middle_tip == nullptr) middle_tip = &l;
    }
  }
  if (index_tip == nullptr || middle_tip == nullptr) {
    st.victory_mode = VictoryScrollMode::Idle;
    return;
  }
  const std::size_t i = static_cast<std::size_t>(victory - list.begin());
  const glm::vec2 p(static_cast<float>((index_tip->x + middle_tip->x) / 2.0),
                    static_cast<float>((index_tip->y + middle_tip->y) / 2.0));
  const float sensitivity = std::clamp(s.victory_scroll_sensitivity, 0.25f, 3.0f);
  const std::int64_t lines = std::max<std::int64_t>(round_to_i64(3.0f * sensitivity), 1);

  if (st.victory_mode == VictoryScrollMode::Idle || st.victory_hand != i) {
    st.victory_hand = i;
    st.victory_last_point = p;
    st.victory_travel = 0.0f;
    st.victory_still_secs = 0.0f;
    st.victory_mode = VictoryScrollMode::Tracking;
    return;
  }
  const float dt = std::max(time->delta_secs(), 0.0001f);
  const float dy = p.y - st.victory_last_point.y;
  st.victory_last_point = p;
  const std::int64_t notches = lines * std::max<std::int64_t>(round_to_i64(dt * sensitivity * 24.0f), 1);

  auto still = [&] {
    st.victory_still_secs += dt;
    if (st.victory_still_secs >= kVictoryStillSecs) {
      st.victory_mode = VictoryScrollMode::Tracking;
      st.victory_travel = 0.0f;
      st.victory_still_secs = 0.0f;
    }
  };
  switch (st.victory_mode) {
    case VictoryScrollMode::Tracking:
      st.victory_travel -= dy;
      if (st.victory_travel >= kVictoryLockTravel) {
        st.victory_mode = VictoryScrollMode::LockedUp;
        st.victory_travel = 0.0f;
        st.victory_still_secs = 0.0f;
        KX_INFO(kLogHandGesture, "Hand gesture: victory scroll locked up");
      } else if (st.victory_travel <= -kVictoryLockTravel) {
        st.victory_mode = VictoryScrollMode::LockedDown;
        st.victory_travel = 0.0f;
        st.victory_still_secs = 0.0f;
        KX_INFO(kLogHandGesture, "Hand gesture: victory scroll locked down");
      }
      break;
    case VictoryScrollMode::LockedUp:
      if (dy > kVictoryMoveThreshold) {
        st.victory_mode = VictoryScrollMode::LockedDown;
        st.victory_still_secs = 0.0f;
        simulate_wheel(*desktop, 0, -lines);
      } else if (dy < -kVictoryMoveThreshold) {
        st.victory_still_secs = 0.0f;
        simulate_wheel(*desktop, 0, notches);
      } else {
        still();
      }
      break;
    case VictoryScrollMode::LockedDown:
      if (dy < -kVictoryMoveThreshold) {
        st.victory_mode = VictoryScrollMode::LockedUp;
        st.victory_still_secs = 0.0f;
        simulate_wheel(*desktop, 0, lines);
      } else if (dy > kVictoryMoveThreshold) {
        st.victory_still_secs = 0.0f;
        simulate_wheel(*desktop, 0, -notches);
      } else {
        still();
      }
      break;
    case VictoryScrollMode::Idle:
      break;
  }
}

void process_hand_pointer_hover(Res<HandTrackingValue> settings, Res<AppSettingsValue> app_settings,
                                Res<PassthroughHandTrackingResource> hands, Res<AppState> app_state,
                                GestureCameras cameras, GesturePlanes planes, GestureScreens screens,
                                Res<HandPinchManipulationState> state, ResMut<HandGestureDesktop> desktop) {
  const auto& s = settings->get();
  if (!s.pointer_hover_enabled) return;
  if (s.pinch_click_enabled && state->pinch_active) return;
  if (s.victory_scroll_enabled && state->victory_mode != VictoryScrollMode::Idle) return;
  const auto& app = app_settings->get();
  const auto aim = aim_frame(*app_state, cameras, planes, app);
  if (!aim) return;
  // The pointer hand is chosen before the cursor is asked for: without one
  // nothing happens either way, and the pointer query is a round trip.
  const DetectedHand* pointer = nullptr;
  for (const DetectedHand& hand : hands->hands) {
    if (is_fist_gesture(hand) || !index_tip_point(hand)) continue;
    if (s.pinch_click_enabled && (is_pinch_gesture(hand) || is_three_finger_pinch(hand))) continue;
    if (s.victory_scroll_enabled && is_victory_gesture(hand)) continue;
    pointer = &hand;
    break;
  }
  if (pointer == nullptr) return;
  const auto cursor = cursor_position(*desktop);
  if (!cursor) return;
  const std::vector<GestureScreen> list = gather_screens(screens);
  const auto hit = hand_ray_display_hit(*index_tip_point(*pointer), hands->frame_width, hands->frame_height,
                                        *aim->plane, app, aim->fov, aim->camera_position, list);
  if (!hit) return;
  for (const GestureScreen& screen : list) {
    if (screen.entity != hit->screen) continue;
    // Only within the display the cursor is on: the hover never carries
    // the cursor to another display.
    if (contains_screen_point(screen.info->rendering_window, cursor->x, cursor->y, desktop->display_id_at_point))
      move_cursor_to_display_point(*desktop, screen.info->rendering_window, hit->point);
    return;
  }
}

void HandGesturePlugin::build(App& app) const {
  app.init_resource<HandGestureEngineState>();
  app.init_resource<HandPinchManipulationState>();
  if (!app.world().contains_resource<HandGestureDesktop>()) app.insert_resource(HandGestureDesktop::system());
  app.add_message<HotKeyEvent>();
  app.add_systems(Schedule::Update, chain(process_hand_gestures, process_hand_pinch_click, process_hand_victory_scroll,
                                          process_hand_pointer_hover)
                                        .run_if(hand_tracking_runtime_enabled));
}

}  // namespace tarvel::plugins
