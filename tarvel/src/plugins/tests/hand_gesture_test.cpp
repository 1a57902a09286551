// Gesture sequences on a headless workspace with a fake clock, against the
// recording input sink: pinch clicks, the return to the workspace, victory
// scrolling, thumbs-up recenters and the pointing hand's cursor moves; and
// the hit test of a hand's ray against the screens.

#include "plugins/hand_gesture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "engine/window.hpp"
#include "hand_test_poses.hpp"
#include "hand_tracking_fixture.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
using namespace testing;
using namespace std::chrono_literals;
using kx::common_qor::HotKeyAction;
using kx::common_qor::RenderingWindow;
using kx::platform::SimAction;
using kx::platform::SimButton;
using kx::platform::SimMoveTo;
namespace rw = kx::common_qor::rendering_window_type;

constexpr auto kFrame60 = std::chrono::nanoseconds(16'666'667);

/// The screens stand turned half around x, as laid out, so their image is
/// upright for the camera.
GlobalTransform screen_transform(float x, float y, float z) {
  Transform t = Transform::from_xyz(x, y, z);
  t.rotation = quat_from_axis_angle(Vec3(1, 0, 0), 2 * kQuarterTurn);
  return GlobalTransform::from(t);
}

RenderingWindow display(std::uint32_t id, std::int32_t x) {
  RenderingWindow w;
  w.id = id;
  w.x = x;
  w.width = 1920;
  w.height = 1080;
  w.window_type = rw::Display{};
  return w;
}

VideoRendererInfo screen_info(RenderingWindow window) {
  return VideoRendererInfo{2.0f, 1.0f, 0.0f, std::move(window), 1920, 1080};
}

/// A hand moved so that `point` of it (its pinch point, or a landmark)
/// lands on (x, y).
DetectedHand placed(DetectedHand hand, glm::vec2 point, float x, float y) {
  return moved(std::move(hand), x - point.x, y - point.y);
}
DetectedHand pinch_at(float x, float y) { return placed(pinch(), {237.5f, 195.0f}, x, y); }
DetectedHand pointing_at(float x, float y) { return placed(open_hand(), {240.0f, 190.0f}, x, y); }

// A 2 × 1 screen 2 units ahead shows display 7 (desktop x 0..1920); in the
// 640 × 480 camera frame it covers x 200..440 and y 180..300, its centre at
// (320, 240).
struct GestureFixture : HandTrackingFixture {
  std::shared_ptr<kx::platform::RecordingInputSim> sim =
      std::make_shared<kx::platform::RecordingInputSim>(kx::platform::DesktopSize{3840, 1080});
  std::optional<glm::dvec2> cursor = glm::dvec2(100, 100);
  Entity screen;
  Entity window;

  GestureFixture() {
    HandGestureDesktop desktop;
    desktop.input = sim;
    desktop.cursor_position = [this] { return cursor; };
    desktop.display_id_at_point = [](std::int32_t x, std::int32_t) -> std::optional<std::uint32_t> {
      return x < 1920 ? 7u : 8u;
    };
    desktop.displays = [] { return std::vector<RenderingWindow>{display(7, 0), display(8, 1920)}; };
    app.insert_resource(std::move(desktop));
    app.init_resource<PassthroughHandTrackingResource>();
    app.add_plugins(HandGesturePlugin{});
    collect<HotKeyEvent>();
    screen = app.world().spawn(screen_transform(0, 0, -2), GpuVideoRenderer{}, screen_info(display(7, 0)));
    window = app.world().spawn(Window{}, PrimaryWindow{});
    frame();  // elapsed time starts counting from here
  }

  void show(std::vector<DetectedHand> hands) {
    app.world().resource<PassthroughHandTrackingResource>() = {std::move(hands), 640, 480};
  }
  void frames(int n, std::chrono::nanoseconds step = kFrame60) {
    for (int i = 0; i < n; ++i) frame(step);
  }
  std::vector<SimAction> actions() { return sim->actions(); }
  Window& primary() { return *app.world().get<Window>(window); }
  HandPinchManipulationState& pinch_state() { return app.world().resource<HandPinchManipulationState>(); }
  std::size_t recenters() {
    std::size_t n = 0;
    for (const HotKeyEvent& e : take<HotKeyEvent>()) n += e.action == HotKeyAction::Recenter ? 1 : 0;
    return n;
  }
};

const std::vector<SimAction> kClick{SimButton{1, true}, SimButton{1, false}};

std::vector<SimAction> wheel(std::uint32_t button, int notches) {
  std::vector<SimAction> out;
  for (int i = 0; i < notches; ++i) out.insert(out.end(), {SimButton{button, true}, SimButton{button, false}});
  return out;
}

std::vector<SimAction> operator+(std::vector<SimAction> a, const std::vector<SimAction>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(HandRayDisplayHit, NearestScreenInItsPixels) {
  const GlobalTransform plane = GlobalTransform::from(Transform::from_xyz(0, 0, -60));
  const kx::tarvel::data::AppSettings settings;  // passthrough field of view 90
  World world;
  const Entity near_screen = world.spawn_empty(), far_screen = world.spawn_empty(), other = world.spawn_empty();
  const GlobalTransform at2 = screen_transform(0, 0, -2), at3 = screen_transform(0, 0, -3);
  const GlobalTransform behind = screen_transform(0, 0, 2);
  const GlobalTransform edgewise = GlobalTransform::from(Transform::from_rotation(quat_from_axis_angle(Vec3(0, 1, 0), kQuarterTurn)));
  const GlobalTransform facing_camera = GlobalTransform::from(Transform::from_xyz(1, 0, -2));  // left edge at x 0
  const VideoRendererInfo info = screen_info(display(7, 0));
  VideoRendererInfo zero_width = info;
  zero_width.width = 0;

  auto hit = [&](glm::vec2 p, std::vector<GestureScreen> screens) {
    return hand_ray_display_hit(p, 640, 480, plane, settings, kQuarterTurn, Vec3(0), screens);
  };
  struct Case {
    const char* what;
    glm::vec2 point;
    std::vector<GestureScreen> screens;
    std::optional<Entity> screen;
    glm::vec2 pixel;
  };
  const Case cases[] = {
      {"centre", {320, 240}, {{near_screen, &at2, &info}}, near_screen, {960, 540}},
      // (380, 270) lies at (0.5, -0.25) on the screen: right and down.
      {"right and down", {380, 270}, {{near_screen, &at2, &info}}, near_screen, {1440, 810}},
      {"outside", {100, 100}, {{near_screen, &at2, &info}}, std::nullopt, {}},
      {"nearest wins in any order", {320, 240}, {{far_screen, &at3, &info}, {near_screen, &at2, &info}}, near_screen,
       {960, 540}},
      {"a tie keeps the earlier", {320, 240}, {{other, &at2, &info}, {near_screen, &at2, &info}}, other, {960, 540}},
      {"behind the camera", {320, 240}, {{near_screen, &behind, &info}}, std::nullopt, {}},
      {"edgewise to the ray", {320, 240}, {{near_screen, &edgewise, &info}}, std::nullopt, {}},
      {"exactly on the edge", {320, 240}, {{near_screen, &facing_camera, &info}}, near_screen, {0, 540}},
      {"zero width", {320, 240}, {{near_screen, &at2, &zero_width}}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    const auto got = hit(c.point, c.screens);
    ASSERT_EQ(got.has_value(), c.screen.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->screen, *c.screen) << c.what;
    EXPECT_NEAR(got->point.x, c.pixel.x, 0.05f) << c.what;
    EXPECT_NEAR(got->point.y, c.pixel.y, 0.05f) << c.what;
  }
}

TEST(HandGestures, PinchOnAScreenClicksOnceAtTheCursor) {
  GestureFixture f;
  f.show({pinch_at(320, 240)});
  f.frame();
  EXPECT_EQ(f.actions(), kClick);  // no move: the click lands where the cursor is
  f.frames(10);
  EXPECT_EQ(f.actions(), kClick);
  f.show({});
  f.frame();
  EXPECT_FALSE(f.pinch_state().pinch_active);
  f.show({pinch_at(330, 250)});
  f.frame();
  EXPECT_EQ(f.actions(), kClick + kClick);
  EXPECT_FALSE(f.primary().focused);
}

TEST(HandGestures, PinchOutsideEveryScreenReturnsToTheWorkspaceOnce) {
  GestureFixture f;
  f.show({pinch_at(50, 50)});
  f.frame();
  EXPECT_EQ(f.primary().cursor_warp_, glm::vec2(640, 360));
  EXPECT_TRUE(f.primary().focused);
  f.primary().cursor_warp_.reset();
  f.primary().focused = false;
  f.frames(5);
  EXPECT_FALSE(f.primary().cursor_warp_);
  EXPECT_FALSE(f.primary().focused);
  f.show({});
  f.frame();
  f.show({pinch_at(50, 50)});
  f.frame();
  EXPECT_TRUE(f.primary().focused);
  EXPECT_TRUE(f.actions().empty());
}

TEST(HandGestures, OnlyTheFirstPinchingHandCountsAndTheLatchHoldsForAll) {
  GestureFixture f;
  f.show({open_hand(), pinch_at(50, 50), pinch_at(320, 240)});
  f.frame();
  EXPECT_TRUE(f.primary().focused);  // the second hand, outside: back to the workspace
  EXPECT_TRUE(f.actions().empty());
  f.show({pinch_at(320, 240), pinch_at(50, 50)});  // a new pinch beside the held one
  f.frames(3);
  EXPECT_TRUE(f.actions().empty());
}

TEST(HandGestures, PinchClickSwitchedOffOpensTheLatch) {
  GestureFixture f;
  f.hand_settings().pointer_hover_enabled = false;  // the unlatched pinch would point
  f.show({pinch_at(320, 240)});
  f.frame();
  f.hand_settings().pinch_click_enabled = false;
  f.frames(2);
  EXPECT_FALSE(f.pinch_state().pinch_active);
  EXPECT_EQ(f.actions(), kClick);
  f.hand_settings().pinch_click_enabled = true;
  f.frame();
  EXPECT_EQ(f.actions(), kClick + kClick);  // the held pinch counts as a new one
}

/// Shows the victory hand with its scroll point (the middle of the index and
/// middle tips, (262.5, 182.5) as drawn) at height y.
void victory_at(GestureFixture& f, float y) { f.show({placed(victory(), {262.5f, 182.5f}, 320, y)}); }

TEST(HandGestures, VictoryLocksAfterTenPixelsThenScrollsEachFrame) {
  GestureFixture f;
  float y = 300;
  auto step = [&](float dy, int n) {
    for (int i = 0; i < n; ++i) {
      y += dy;
      victory_at(f, y);
      f.frame(kFrame60);
    }
  };
  victory_at(f, y);
  f.frame(kFrame60);  // starts tracking
  EXPECT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::Tracking);
  step(-4, 2);  // 8 px up: still tracking
  EXPECT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::Tracking);
  step(-4, 1);  // 12 px: locked up, no wheel yet
  EXPECT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::LockedUp);
  EXPECT_TRUE(f.actions().empty());
  // At 60 frames a second each further move up turns 3 notches up
  // (dt · s · 24 = 0.4 counts as 1).
  step(-4, 2);
  EXPECT_EQ(f.actions(), wheel(4, 3) + wheel(4, 3));
  // A move down flips the direction with one turn of 3 notches down; more
  // moves down go on scrolling down.
  step(+4, 2);
  EXPECT_EQ(f.actions(), wheel(4, 6) + wheel(5, 3) + wheel(5, 3));
  EXPECT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::LockedDown);
  // Held still: 7 frames (0.117 s) keep the lock, the 8th (0.133 s) drops it.
  step(0, 7);
  EXPECT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::LockedDown);
  step(1, 1);  // small moves count as still
  EXPECT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::Tracking);
  const auto before = f.actions().size();
  step(-4, 2);  // tracking again: 10 px are needed before any scroll
  EXPECT_EQ(f.actions().size(), before);
  // Losing the victory hand ends it.
  f.show({open_hand()});
  f.frame(kFrame60);
  EXPECT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::Idle);
}

TEST(HandGestures, VictorySensitivitySetsTheNotchCount) {
  struct Case {
    float sensitivity;
    int flip_notches;
  };
  for (const Case c : {Case{1.0f, 3}, Case{0.1f, 1}, Case{5.0f, 9}}) {
    GestureFixture f;
    f.hand_settings().victory_scroll_sensitivity = c.sensitivity;
    float y = 300;
    victory_at(f, y);
    f.frame(kFrame60);
    for (int i = 0; i < 3; ++i) {
      victory_at(f, y -= 4);
      f.frame(kFrame60);
    }
    ASSERT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::LockedUp);
    victory_at(f, y += 4);
    f.frame(kFrame60);
    EXPECT_EQ(f.actions(), wheel(5, c.flip_notches)) << c.sensitivity;
  }
}

TEST(HandGestures, VictoryYieldsToAPinchAndToItsSwitch) {
  GestureFixture f;
  victory_at(f, 300);
  f.frame();
  ASSERT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::Tracking);
  f.show({pinch_at(320, 240), placed(victory(), {262.5f, 182.5f}, 320, 300)});
  f.frame();
  EXPECT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::Idle);
  f.show({placed(victory(), {262.5f, 182.5f}, 320, 300)});
  f.frame();
  EXPECT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::Tracking);
  f.hand_settings().victory_scroll_enabled = false;
  f.frame();
  EXPECT_EQ(f.pinch_state().victory_mode, VictoryScrollMode::Idle);
}

TEST(HandGestures, ThumbsUpHeldRecentersAtMostEveryTwoSeconds) {
  GestureFixture f;
  // Within the first two seconds of engine time nothing recenters.
  f.show({thumbs_up()});
  f.frames(60);  // 1 s
  EXPECT_EQ(f.recenters(), 0u);
  f.show({});
  f.frames(70);
  // After that, 0.15 s of thumbs-up recenter once (10 frames; 8 are too few).
  f.show({thumbs_up()});
  f.frames(8);
  EXPECT_EQ(f.recenters(), 0u);
  f.frames(2);
  EXPECT_EQ(f.recenters(), 1u);
  // Held on: no second recenter for 2 s.
  f.frames(110);
  EXPECT_EQ(f.recenters(), 0u);
  f.frames(20);
  EXPECT_EQ(f.recenters(), 1u);
}

TEST(HandGestures, ThumbsUpKeepsItsHoldThroughShortDropOuts) {
  struct Case {
    int away_frames;
    std::size_t recenters;
  };
  // 6 frames up, then away, then 4 more frames up: 10 in all count only
  // when the hand was away less than 0.12 s.
  for (const Case c : {Case{5, 1}, Case{8, 0}}) {
    GestureFixture f;
    f.frames(150);  // past the first two seconds
    f.show({thumbs_up()});
    f.frames(6);
    f.show({open_hand()});
    f.frames(c.away_frames);
    f.show({thumbs_up()});
    f.frames(4);
    EXPECT_EQ(f.recenters(), c.recenters) << c.away_frames;
  }
}

TEST(HandGestures, TwoThumbsUpRecenterOnce) {
  GestureFixture f;
  f.frames(150);
  f.show({thumbs_up(), open_hand()});
  f.frames(5);
  f.show({thumbs_up(), moved(thumbs_up(), 200, 0)});
  f.frames(30);
  EXPECT_EQ(f.recenters(), 1u);
  // Switched off: the hold times go.
  f.hand_settings().thumbs_up_recenter_enabled = false;
  f.frame();
  EXPECT_TRUE(f.app.world().resource<HandGestureEngineState>().thumbs_up_hold_secs.empty());
  f.frames(200);
  EXPECT_EQ(f.recenters(), 0u);
}

TEST(HandGestures, PointingMovesTheCursorWithinItsDisplayOnly) {
  GestureFixture f;
  // The cursor is on display 7, which the screen shows: it moves to the hit.
  f.show({pointing_at(380, 270)});
  f.frame();
  EXPECT_EQ(f.actions(), (std::vector<SimAction>{SimMoveTo{1440, 810}}));
  // On display 8 it stays where it is.
  f.cursor = glm::dvec2(2500, 100);
  f.frame();
  EXPECT_EQ(f.actions().size(), 1u);
  // A fist does not point; neither does a hand without a cursor position.
  f.cursor = glm::dvec2(100, 100);
  f.show({placed(fist(), {255.0f, 360.0f}, 380, 270)});
  f.frame();
  f.cursor.reset();
  f.show({pointing_at(380, 270)});
  f.frame();
  EXPECT_EQ(f.actions().size(), 1u);
}

TEST(HandGestures, PointingAtAPickedWindowMovesFromItsCorner) {
  GestureFixture f;
  RenderingWindow picked;
  picked.id = 0x4400007;
  picked.x = 100;
  picked.y = 200;
  picked.width = 800;
  picked.height = 600;
  picked.window_type = rw::PickedTarget{true};
  f.app.world().get<VideoRendererInfo>(f.screen)->rendering_window = picked;
  f.cursor = glm::dvec2(899, 799);  // inside (right and bottom edges excluded)
  f.show({pointing_at(320, 240)});
  f.frame();
  EXPECT_EQ(f.actions(), (std::vector<SimAction>{SimMoveTo{100 + 960, 200 + 540}}));
  f.cursor = glm::dvec2(900, 500);
  f.frame();
  EXPECT_EQ(f.actions().size(), 1u);
}

TEST(HandGestures, PointingYieldsToPinchAndVictory) {
  GestureFixture f;
  // The first hand is a victory sign in progress: no hover.
  f.show({placed(victory(), {262.5f, 182.5f}, 320, 240), pointing_at(320, 240)});
  f.frames(3);
  EXPECT_TRUE(f.actions().empty());
  // With the victory scroll switched off the victory hand is not skipped
  // either: it points, at its index tip.
  f.hand_settings().victory_scroll_enabled = false;
  f.frame();
  ASSERT_EQ(f.actions().size(), 1u);
  // A held pinch (its click done) stops the hover while pinch click is on.
  f.show({pinch_at(320, 240), pointing_at(320, 240)});
  f.frame();
  f.frame();
  EXPECT_EQ(f.actions(), (std::vector<SimAction>{f.actions()[0]}) + kClick);
}

TEST(HandGestures, NothingActsWhileHandTrackingIsOff) {
  GestureFixture f;
  f.hand_settings().enabled = false;
  f.frames(150);
  f.show({thumbs_up()});
  f.frames(30);
  f.show({pinch_at(320, 240)});
  f.frames(3);
  f.show({pointing_at(320, 240)});
  f.frames(3);
  EXPECT_EQ(f.recenters(), 0u);
  EXPECT_TRUE(f.actions().empty());
  EXPECT_FALSE(f.primary().focused);
}

TEST(HandGestures, FailedInputIsPrintedAndTheGestureGoesOn) {
  GestureFixture f;
  f.sim->refuse_after(0);
  ::testing::internal::CaptureStdout();
  f.show({pinch_at(320, 240)});
  f.frames(3);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Error: SimulateError\nError: SimulateError\n");
  EXPECT_TRUE(f.pinch_state().pinch_active);
}

}  // namespace
}  // namespace tarvel::plugins
