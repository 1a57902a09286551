// Screens on a headless workspace: activation and its placement, the parts
// and capture of a screen, replacement, deactivation and the end of the
// renderer, the rebuild of a changed shape, the pointer's point on a screen,
// the cursor hand-over and the outline of the grabbed screen.
#include <gtest/gtest.h>

#include <chrono>

#include "log_lines.hpp"
#include "plugins/rendering_window_manager/pointer.hpp"
#include "screens_fixture.hpp"

namespace kx::tarvel::rendering_window_manager {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using gpu_capture::testing::LogLines;
namespace p = kx::platform;

constexpr float kWide = 3.3333335f;  // a 16:9 screen at field of view 25
constexpr float kHigh = 1.875f;

TEST(Activation, NewScreensGoInARowRightOfTheOthersAndTwoOrMoreAreFramed) {
  ScreensFixture f;
  auto zoom = f.count<plugins::ZoomOutCameraTrigger>();
  auto sync = f.count<plugins::SyncDisplayPositionsTrigger>();
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080), display(20, 1080, 1920)}});
  ASSERT_EQ(f.screens().size(), 2u);
  const Entity left = *f.screen_of(kLeft), portrait = *f.screen_of(20);
  EXPECT_EQ(f.transform(left).translation, Vec3(0, 0, 0));
  EXPECT_NEAR(f.transform(portrait).translation.x, kWide + 0.2f, 1e-6f);
  EXPECT_EQ(f.transform(portrait).rotation, screen_rotation());
  EXPECT_NEAR(f.info(left).width, kWide, 1e-6f);
  EXPECT_NEAR(f.info(left).height, kHigh, 1e-6f);
  EXPECT_NEAR(f.info(portrait).width, 1.875f, 1e-6f);  // the longer side is upright
  EXPECT_EQ(*zoom, 1);
  EXPECT_EQ(*sync, 1);  // auto_sync_monitors is on by default

  // One more beside the rightmost screen (moved to x = 2, 3.3 wide): 2 + 3.3 + 0.2.
  f.transform(portrait).translation.x = 2.0f;
  f.world().get<VideoRendererInfo>(portrait)->width = 3.3f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kRight, 3840, 2160)}});
  EXPECT_NEAR(f.transform(*f.screen_of(kRight)).translation.x, 5.5f, 1e-5f);
  // A list of one frames nothing.
  EXPECT_EQ(*zoom, 1);
  EXPECT_EQ(*sync, 1);
}

TEST(Activation, ANativeWorkspaceAsksForARefitInsteadOfAZoomOut) {
  cq::CliArgs cli;
  cli.use_native_3dof = true;
  ScreensFixture f(cli);
  auto zoom = f.count<plugins::ZoomOutCameraTrigger>();
  f.world().resource<NativeViewportFitTracker>().size = std::pair{1u, 1u};
  f.settings().get_mut().auto_sync_monitors = false;
  auto sync = f.count<plugins::SyncDisplayPositionsTrigger>();
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080), display(kRight, 3840, 2160)}});
  EXPECT_EQ(*zoom, 0);
  EXPECT_EQ(*sync, 0);
  EXPECT_FALSE(f.world().resource<NativeViewportFitTracker>().size);
}

TEST(Activation, AScreenIsAnUnlitCapturedSurfaceSizedByTheCaptureTarget) {
  LogLines log;
  ScreensFixture f;
  ::testing::internal::CaptureStdout();
  cq::RenderingWindow big = display(kRight, 3840, 2160, "HDMI-1");
  big.properties.capture_fps = cq::Fps::F90;
  f.trigger(plugins::ActivateMonitorTrigger{{big}});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Output frame size: 1920x1080, Rendering frame size: 3840x2160"), std::string::npos) << out;
  EXPECT_NE(out.find("VideoDecoderSize: 3.3333335 x 1.875"), std::string::npos) << out;
  EXPECT_NE(out.find("Activating Monitor: "), std::string::npos);
  EXPECT_EQ(log.count("GPU capture thread spawned (1920×1080 @ 90 fps)"), 1u);

  const Entity screen = *f.screen_of(kRight);
  const VideoRendererInfo& info = f.info(screen);
  EXPECT_EQ(info.capture_width, 1920u);
  EXPECT_EQ(info.capture_height, 1080u);
  EXPECT_EQ(info.curvature, 0.0f);
  // The image is a handle without pixels; the material samples it unlit.
  EXPECT_EQ(f.world().resource<Assets<Image>>().get(info.image), nullptr);
  const auto* material = f.world().resource<Assets<StandardMaterial>>().get(f.world().get<MeshMaterial3d>(screen)->handle);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->base_color_texture, std::optional(info.image));
  EXPECT_TRUE(material->unlit);
  EXPECT_EQ(material->cull_mode, CullMode::None);
  EXPECT_EQ(material->alpha_mode, AlphaMode::Opaque);
  EXPECT_FLOAT_EQ(material->reflectance, 0.02f);
  EXPECT_EQ(material->base_color, Color::white());
  ASSERT_EQ(f.registry().entries.size(), 1u);
  EXPECT_EQ(f.registry().entries[0].image, info.image);
  EXPECT_TRUE(f.world().has<gpu_capture::GpuVideoRenderer>(screen));
  EXPECT_TRUE(f.world().has<plugins::InputControllableEntity>(screen));
}

TEST(Activation, TargetsAreFoundByIdOrTitleAndAWindowWithoutOneStillGetsAScreen) {
  ScreensFixture f;
  const auto& targets = f.world().resource<ScreenDesktop>().targets;
  EXPECT_EQ(find_capture_target(targets, display(kLeft, 1, 1))->title, "DP-1");
  EXPECT_EQ(find_capture_target(targets, display(77, 1, 1, "Editor"))->id, kEditor);
  EXPECT_FALSE(find_capture_target(targets, display(77, 1, 1, "editor")));

  ::testing::internal::CaptureStdout();
  f.trigger(plugins::ActivateMonitorTrigger{{display(77, 1280, 720, "Gone")}});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Target not found for screen capture"), std::string::npos);
  const VideoRendererInfo& info = f.info(*f.screen_of(77));
  EXPECT_EQ(info.capture_width, 1280u);  // the window's own size
  EXPECT_EQ(f.registry().entries.size(), 1u);  // the primary monitor is captured

  // With the capture threads stopped, a screen is built without capture.
  LogLines log;
  f.sessions->stop_all();
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080)}});
  EXPECT_TRUE(f.screen_of(kLeft));
  EXPECT_EQ(f.registry().entries.size(), 1u);
  EXPECT_EQ(log.count("GPU capture failed to start for monitor"), 1u);
}

TEST(Activation, AnActiveWindowIsReplacedInPlaceFlatAndWithItsOldPartsGone) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080), display(kRight, 3840, 2160)}});
  const Entity old = *f.screen_of(kLeft);
  const VideoRendererInfo before = f.info(old);
  const auto old_material = f.world().get<MeshMaterial3d>(old)->handle;
  f.world().get<VideoRendererInfo>(old)->curvature = 0.7f;
  const Transform moved{Vec3(-4, 1, -2), quat_from_axis_angle(Vec3(0, 1, 0), 0.3f), Vec3(1.0f)};
  f.transform(old) = moved;
  const Vec3 right_before = f.transform(*f.screen_of(kRight)).translation;

  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080)}});
  EXPECT_FALSE(f.world().is_alive(old));
  const Entity fresh = *f.screen_of(kLeft);
  EXPECT_EQ(f.transform(fresh), moved);
  EXPECT_EQ(f.info(fresh).curvature, 0.0f);
  EXPECT_EQ(f.transform(*f.screen_of(kRight)).translation, right_before);
  EXPECT_EQ(f.screens().size(), 2u);
  EXPECT_EQ(f.registry().entries.size(), 2u);
  EXPECT_FALSE(f.world().resource<Assets<Mesh>>().contains(before.mesh));
  EXPECT_FALSE(f.world().resource<Assets<StandardMaterial>>().contains(old_material));
  for (const auto& e : f.registry().entries) EXPECT_NE(e.image, before.image);
}

TEST(Deactivation, RemovesEveryScreenOfTheWindowAndEndsTheRendererWithTheLast) {
  ScreensFixture f;
  f.collect<AppExit>();
  // Two screens of one display, as a saved setup can make them.
  cq::ArDisplaySetupState state;
  state.rendering_window = display(kLeft, 1920, 1080);
  f.trigger(plugins::ActivateZiVivazDisplaySetupTrigger{
      "twice", {state, state}, {display(kLeft, 1920, 1080), display(kLeft, 1920, 1080)}});
  f.trigger(plugins::ActivateMonitorTrigger{{display(kRight, 3840, 2160)}});
  ASSERT_EQ(f.screens().size(), 3u);

  ::testing::internal::CaptureStdout();
  f.trigger(plugins::DeactivateMonitorTrigger{display(99, 1, 1)});  // no screen shows it
  f.trigger(plugins::DeactivateMonitorTrigger{display(kLeft, 1920, 1080)});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Monitor Deactivated: 99\nMonitor Deactivated: 10\nRemoving Entity "), std::string::npos) << out;
  std::size_t removing = 0;
  for (std::size_t at = out.find("Removing Entity "); at != std::string::npos; at = out.find("Removing Entity ", at + 1))
    ++removing;
  EXPECT_EQ(removing, 2u);
  EXPECT_EQ(f.screens().size(), 1u);
  EXPECT_EQ(f.registry().entries.size(), 1u);
  EXPECT_EQ(f.world().resource<Assets<Mesh>>().size(), 1u);
  EXPECT_EQ(f.world().resource<Assets<StandardMaterial>>().size(), 1u);
  EXPECT_TRUE(f.take<AppExit>().empty());

  ::testing::internal::CaptureStdout();
  f.trigger(plugins::DeactivateMonitorTrigger{display(kRight, 3840, 2160)});
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("No Window to render, Closing ZiVivaz\n"), std::string::npos);
  EXPECT_EQ(f.take<AppExit>(), std::vector{AppExit::success()});
  EXPECT_TRUE(f.registry().entries.empty());
  // Every capture thread finds its receiver gone.
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, 20s));

  // With no screen at all, any deactivation ends it too.
  f.trigger(plugins::DeactivateMonitorTrigger{display(5, 1, 1)});
  EXPECT_EQ(f.take<AppExit>().size(), 1u);
}

TEST(ScreenShape, AChangedCurvatureRebuildsTheMeshUnderTheSameHandle) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080)}});
  const Entity screen = *f.screen_of(kLeft);
  const auto mesh = f.info(screen).mesh;
  auto& meshes = f.world().resource<Assets<Mesh>>();
  EXPECT_EQ(meshes.get(mesh)->positions.size(), 5u * 19u);  // 4 columns, 18 rows
  f.world().get<VideoRendererInfo>(screen)->curvature = 1.0f;
  f.world().write_message(plugins::ScreenShapeChanged{screen});
  f.frame();
  // floor(3.33 x 10) = 33 columns, bent.
  EXPECT_EQ(meshes.get(mesh)->positions.size(), 34u * 19u);
  EXPECT_LT(meshes.get(mesh)->positions.front().z, -0.5f);
}

// ---- the pointer ------------------------------------------------------------

/// The viewport point of a point given in the screen's own mesh plane.
glm::vec2 viewport_of(ScreensFixture& f, Entity screen, Vec3 local, Entity camera) {
  const auto& g = *f.world().get<GlobalTransform>(screen);
  return *f.world().get<Camera>(camera)->world_to_viewport(*f.world().get<GlobalTransform>(camera),
                                                            g.transform_point(local));
}

TEST(PointerPos, MapsTheScreensFaceToItsCapturePixelsTopLeftFirst) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080)}});
  const Entity screen = *f.screen_of(kLeft);
  f.frame();  // boxes and global transforms
  struct Case {
    const char* name;
    Vec3 local;  // mesh coordinates: +y is the image's bottom once turned
    glm::vec2 expected;
  };
  const float w = kWide / 2, h = kHigh / 2;
  for (const Case& c : {Case{"centre", Vec3(0, 0, 0), {960, 540}},
                        Case{"inside the left edge", Vec3(-w * 0.999f, 0, 0), {0, 540}},
                        Case{"top edge", Vec3(0, -h * 0.999f, 0), {960, 0}},
                        Case{"bottom edge", Vec3(0, h * 0.999f, 0), {960, 1080}},
                        Case{"right quarter", Vec3(w / 2, 0, 0), {1440, 540}}}) {
    SCOPED_TRACE(c.name);
    const auto point = pointer_pos(f.world(), screen, viewport_of(f, screen, c.local, f.camera));
    ASSERT_TRUE(point);
    EXPECT_NEAR(point->x, c.expected.x, 2.0f);
    EXPECT_NEAR(point->y, c.expected.y, 2.0f);
  }
}

TEST(PointerPos, RaysAlongOrAwayFromTheScreenFindNoPlaneAndAMissTriesTheNextCamera) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080)}});
  const Entity screen = *f.screen_of(kLeft);
  f.frame();
  const glm::vec2 centre(960, 540);
  LogLines log;

  // Turned edge-on to the camera: the ray runs along the plane.
  const Transform placed = f.transform(screen);
  f.transform(screen).rotation = quat_from_axis_angle(Vec3(0, 1, 0), 1.5707964f) * screen_rotation();
  f.frame();
  EXPECT_FALSE(pointer_pos(f.world(), screen, centre));
  EXPECT_EQ(log.count("Plane not found in pointer_to_display_uv"), 1u);
  // Behind the camera.
  f.transform(screen) = placed;
  f.transform(screen).translation.z = 9.0f;
  f.frame();
  EXPECT_FALSE(pointer_pos(f.world(), screen, centre));
  EXPECT_EQ(log.count("Plane not found in pointer_to_display_uv"), 2u);

  // A first camera whose ray meets the plane beside the screen, then one
  // that hits it.
  f.transform(screen) = placed;
  f.transform(f.camera).translation.x = 20.0f;
  f.world().spawn(Camera{}, PerspectiveProjection{.fov = 25.0f * 0.017453292f}, Transform::from_xyz(0, 0, 5));
  f.frame();
  const auto point = pointer_pos(f.world(), screen, centre);
  ASSERT_TRUE(point);
  EXPECT_NEAR(point->x, 960.0f, 2.0f);
  EXPECT_EQ(log.count("Outside plane bounds in "), 1u);

  // No screen under the hit entity.
  const Entity stray = f.world().spawn(Transform{});
  EXPECT_FALSE(pointer_to_display_uv(f.world(), stray, centre));
  EXPECT_EQ(log.count("Display entity not found in pointer_to_display_uv"), 1u);
}

TEST(PointerClick, AShortClickMovesTheRealPointerToThePointShownAndALongOneIsIgnored) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kRight, 3840, 2160)}});
  const Entity screen = *f.screen_of(kRight);
  f.frame();
  // A quarter in from the left, in the middle: capture pixels (480, 540)
  // of 1920 x 1080; the monitor starts at x = 1920.
  const glm::vec2 at = viewport_of(f, screen, Vec3(-kWide / 4, 0, 0), f.camera);
  auto click = [&](Duration d) {
    f.world().trigger_targets(Pointer<Click>(screen, at, Click{PointerButton::Primary, {}, d}), screen);
  };
  ::testing::internal::CaptureStdout();
  click(201ms);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Ignore click, duration too long: 201 ms\n");
  EXPECT_TRUE(f.input->actions().empty());

  click(200ms + 900us);
  const auto actions = f.input->actions();
  ASSERT_EQ(actions.size(), 1u);  // a move, no click
  const auto move = std::get<p::SimMoveTo>(actions[0]);
  EXPECT_NEAR(move.x, 1920 + 480, 2);
  EXPECT_NEAR(move.y, 540, 2);
}

TEST(MoveCursor, DisplaysAndPickedWindowsAsTheHandOverAsksForThem) {
  ScreensFixture f;
  const ScreenDesktop& desktop = f.world().resource<ScreenDesktop>();
  auto last_move = [&] { return std::get<p::SimMoveTo>(f.input->actions().back()); };

  // A display: the monitor's corner plus the hit; a click presses and
  // releases the left button there.
  move_cursor_to_display_monitor(desktop, display(kRight, 3840, 2160), glm::vec2(100, 200), true);
  auto actions = f.input->actions();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(std::get<p::SimMoveTo>(actions[0]), (p::SimMoveTo{2020, 200}));
  EXPECT_EQ(actions[1], p::SimAction(p::SimButton{1, true}));
  EXPECT_EQ(actions[2], p::SimAction(p::SimButton{1, false}));

  // Without a hit: the monitor's centre.
  ::testing::internal::CaptureStdout();
  move_cursor_to_display_monitor(desktop, display(kRight, 3840, 2160), std::nullopt, false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Center position 3840 1080\n");
  EXPECT_EQ(last_move(), (p::SimMoveTo{3840, 1080}));

  // A monitor the desktop no longer lists: nothing moves.
  LogLines log;
  const std::size_t before = f.input->actions().size();
  move_cursor_to_display_monitor(desktop, display(42, 1920, 1080), glm::vec2(1, 1), true);
  EXPECT_EQ(log.count("Monitor not found: 42"), 1u);
  EXPECT_EQ(f.input->actions().size(), before);

  // A picked window: hovering moves the pointer to its corner plus the hit.
  const cq::RenderingWindow editor = picked_window(kEditor, 300, 400, 1366, 768);
  move_cursor_to_display_monitor(desktop, editor, glm::vec2(10, 20), false);
  EXPECT_EQ(last_move(), (p::SimMoveTo{310, 420}));
  // Clicking posts press and release to the window, 100 ms apart, and
  // leaves the pointer alone.
  const std::size_t moves = f.input->actions().size();
  const auto start = std::chrono::steady_clock::now();
  move_cursor_to_display_monitor(desktop, editor, glm::vec2(10, 20), true);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_EQ(f.input->actions().size(), moves);
  const auto sent = f.messenger->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::get<p::SentButton>(sent[0]), (p::SentButton{kEditor, 1, true, {10, 20}}));
  EXPECT_EQ(std::get<p::SentButton>(sent[1]), (p::SentButton{kEditor, 1, false, {10, 20}}));

  // A refused move is printed.
  f.input->refuse_after(0);
  ::testing::internal::CaptureStdout();
  move_cursor_to_display_monitor(desktop, display(kLeft, 1920, 1080), glm::vec2(1, 1), false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error: SimulateError\n");
}

TEST(MoveCursor, APointerKeptOutOfADisplayIsReportedAndNothingIsClicked) {
  ScreensFixture f;
  const ScreenDesktop& desktop = f.world().resource<ScreenDesktop>();
  // As on a server where only the left monitor has an output.
  f.input->keep_pointer_in({{0, 0, 1920, 1080}});
  ::testing::internal::CaptureStdout();
  auto moved = move_cursor_to_display_monitor(desktop, display(kRight, 3840, 2160), glm::vec2(100, 200), true);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(moved);
  EXPECT_NE(moved.error().find("The pointer cannot enter"), std::string::npos) << moved.error();
  EXPECT_EQ(out, "Error: " + moved.error() + "\n");
  ASSERT_EQ(f.input->actions().size(), 1u);  // the move, no press
  // The monitor it can enter takes the click.
  EXPECT_TRUE(move_cursor_to_display_monitor(desktop, display(kLeft, 1920, 1080), glm::vec2(10, 20), true));
  EXPECT_EQ(f.input->actions().size(), 4u);
  EXPECT_EQ(f.input->pointer_position(), (std::pair{10, 20}));
}

TEST(PointerClick, AClickThePointerCannotFollowShowsAPopup) {
  ScreensFixture f;
  f.input->keep_pointer_in({{0, 0, 1920, 1080}});
  f.trigger(plugins::ActivateMonitorTrigger{{display(kRight, 3840, 2160)}});
  const Entity screen = *f.screen_of(kRight);
  f.frame();
  auto popups = std::make_shared<std::vector<std::string>>();
  f.world().add_observer([popups](On<plugins::ShowPopupTrigger> t) { popups->push_back(t->text); });
  const glm::vec2 at = viewport_of(f, screen, Vec3(0, 0, 0), f.camera);
  f.world().trigger_targets(Pointer<Click>(screen, at, Click{PointerButton::Primary, {}, 50ms}), screen);
  f.frame();
  ASSERT_EQ(popups->size(), 1u);
  EXPECT_NE(popups->front().find("The pointer cannot enter"), std::string::npos) << popups->front();
}

TEST(PointerDown, APressGrabsTheScreenOnlyWhileDisplayControlIsOn) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080), display(kRight, 3840, 2160)}});
  const Entity left = *f.screen_of(kLeft), right = *f.screen_of(kRight);
  auto press = [&](Entity e) {
    f.world().trigger_targets(Pointer<Press>(e, {0, 0}, Press{}), e);
  };
  auto& state = f.world().resource<plugins::AppState>();
  press(left);
  EXPECT_EQ(state.grabbed_entity, left);
  state.show_screens = false;
  press(right);
  EXPECT_EQ(state.grabbed_entity, left);
}

TEST(HighlightFrame, TheGrabbedScreenGetsAGreenOutlineAlongItsCurvature) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080), display(kRight, 3840, 2160)}});
  const Entity screen = *f.screen_of(kLeft);
  auto lines = [&] { return f.world().resource<GizmoBuffer>().lines; };
  f.frame();
  EXPECT_TRUE(lines().empty());  // nothing grabbed

  f.world().resource<plugins::AppState>().grabbed_entity = screen;
  auto* info = f.world().get<VideoRendererInfo>(screen);
  struct Case {
    float curvature, width;
    std::size_t segments;
  };
  // floor(0.1 x 0.3 x 10) = 0, raised to 4; floor(1 x 10 x 10) = 100, capped to 64.
  for (const Case c : {Case{0.0f, 0.3f, 4}, Case{1.0f, 10.0f, 64}, Case{0.5f, 3.0f, 15}}) {
    info->curvature = c.curvature;
    info->width = c.width;
    f.frame();
    // Two sides and the top and bottom strips.
    EXPECT_EQ(lines().size(), 2 + 2 * c.segments) << c.curvature;
  }
  const auto outline = screen_outline(*info, f.transform(screen));
  EXPECT_EQ(lines().front().color_a, Color::srgb_u8(0, 128, 0));
  // A half cylinder of width 10: the ends sit at x = +-10 / pi, bent towards
  // the viewer (+z once the screen is turned).
  info->curvature = 1.0f;
  info->width = 10.0f;
  const auto bent = screen_outline(*info, Transform{Vec3(0), screen_rotation(), Vec3(1)});
  EXPECT_NEAR(bent.top.front().x, -10.0f / kPi, 1e-4f);
  EXPECT_NEAR(bent.top.front().z, 10.0f / kPi, 1e-4f);
  EXPECT_NEAR(bent.top.front().y, -f.info(screen).height / 2, 1e-5f);  // the mesh's +y is down once turned
  EXPECT_EQ(outline.top.size(), 16u);
}

TEST(TrackScreenVisibility, TheHintFlagIsSetOnlyWhenScreensExistAndNoneIsInView) {
  ScreensFixture f;
  auto& state = f.world().resource<plugins::AppState>();
  f.frame();
  EXPECT_FALSE(state.recenter_overlay_visible);  // no screens
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080), display(kRight, 3840, 2160)}});
  f.frame();
  EXPECT_FALSE(state.recenter_overlay_visible);
  f.transform(f.camera).look_to(Vec3(0, 0, 1), Vec3(0, 1, 0));  // turned away from both
  f.frame();
  f.frame();
  EXPECT_TRUE(state.recenter_overlay_visible);
  f.transform(*f.screen_of(kRight)).translation = Vec3(0, 0, 10);  // one turns into view
  f.frame();
  f.frame();
  EXPECT_FALSE(state.recenter_overlay_visible);

  // Off while the hint is switched off.
  f.settings().get_mut().should_show_recenter_hint = false;
  f.transform(*f.screen_of(kRight)).translation = Vec3(0, 0, -10);
  f.frame();
  f.frame();
  EXPECT_FALSE(state.recenter_overlay_visible);
}

}  // namespace
}  // namespace kx::tarvel::rendering_window_manager
