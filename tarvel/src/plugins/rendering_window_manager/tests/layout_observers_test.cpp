// The layout observers on a headless workspace: what each does to the
// screens, the camera and the desktop, with the numbers of the layouts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "plugins/rendering_window_manager/layout_observers.hpp"
#include "screens_fixture.hpp"

namespace kx::tarvel::rendering_window_manager {
namespace {

using namespace testing;

constexpr float kWide = 3.3333335f;  // a 16:9 screen at field of view 25
constexpr float kHigh = 1.875f;

/// Counts the occurrences of `part` in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

cq::CliArgs native_args() {
  cq::CliArgs cli;
  cli.use_native_3dof = true;
  return cli;
}

TEST(FixedGrid, ListedWindowsComeFirstThenTheOtherScreensWhichKeepTheirEntity) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kRight, 3840, 2160)}});
  const Entity existing = *f.screen_of(kRight);
  auto zoom = f.count<plugins::ZoomOutCameraTrigger>();
  auto sync = f.count<plugins::SyncDisplayPositionsTrigger>();
  ::testing::internal::CaptureStdout();
  f.trigger(plugins::ActivateFixedDisplaySetupTrigger{{display(kLeft, 1920, 1080), display(20, 1920, 1080)}, {2, 2}});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Adding existing monitor 11 to grid arrangement\nArranging 3 monitors in grid\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Rearranging existing monitor 11 to grid position"), std::string::npos);
  EXPECT_NE(out.find("Creating new monitor 20 at grid position"), std::string::npos);
  EXPECT_NE(out.find("Grid setup completed with 3 monitors"), std::string::npos);

  ASSERT_EQ(f.screens().size(), 3u);
  EXPECT_EQ(*f.screen_of(kRight), existing);
  EXPECT_EQ(f.transform(*f.screen_of(kLeft)).translation, Vec3(0, 0, 0));
  EXPECT_NEAR(f.transform(*f.screen_of(20)).translation.x, kWide + 0.1f, 1e-5f);
  EXPECT_NEAR(f.transform(existing).translation.y, -(kHigh + 0.05f), 1e-5f);
  EXPECT_EQ(f.transform(existing).translation.x, 0.0f);
  EXPECT_FALSE(f.world().has<NativeViewportBaseline>(existing));
  EXPECT_EQ(*zoom, 1);
  EXPECT_EQ(*sync, 1);
}

TEST(FixedGrid, InNativeModeEveryScreenGetsItsBaselineAndTheNextFrameFitsThem) {
  ScreensFixture f(native_args());
  auto zoom = f.count<plugins::ZoomOutCameraTrigger>();
  f.world().resource<NativeViewportFitTracker>().size = std::pair{1920u, 1080u};
  f.world().insert_resource(NativeViewportFitTracker{std::pair{1920u, 1080u}});
  f.world().trigger(plugins::ActivateFixedDisplaySetupTrigger{{display(kLeft, 1920, 1080), display(20, 1920, 1080)}, {1, 2}});
  // The tracker is emptied by the grid and filled by the refit of this frame.
  EXPECT_FALSE(f.world().resource<NativeViewportFitTracker>().size);
  EXPECT_EQ(*zoom, 0);
  const Entity right = *f.screen_of(20);
  f.frame();
  const auto* baseline = f.world().get<NativeViewportBaseline>(right);
  ASSERT_NE(baseline, nullptr);
  EXPECT_NEAR(baseline->position.x, kWide + 0.02f, 1e-5f);  // the native gap
  EXPECT_NEAR(baseline->size.width, kWide, 1e-6f);
  EXPECT_EQ(f.world().resource<NativeViewportFitTracker>().size, (std::pair{1920u, 1080u}));
  // The pair is centred on the view: the right one right of the middle.
  EXPECT_GT(f.transform(right).translation.x, 0.0f);
  EXPECT_NEAR(f.transform(right).translation.x, -f.transform(*f.screen_of(kLeft)).translation.x, 1e-5f);
}

TEST(Reset, ArrangesEveryScreenInTheGridThatSuitsTheirNumber) {
  ScreensFixture f;
  std::vector<cq::RenderingWindow> windows;
  for (std::uint32_t id = 30; id < 35; ++id) windows.push_back(display(id, 1920, 1080));
  f.trigger(plugins::ActivateMonitorTrigger{windows});
  auto grids = std::make_shared<std::vector<std::pair<std::int32_t, std::int32_t>>>();
  f.world().add_observer(
      [grids](On<plugins::ActivateFixedDisplaySetupTrigger> t) { grids->push_back(t->row_column); });
  ::testing::internal::CaptureStdout();
  f.trigger(ResetDisplaysTrigger{});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Resetting displays\nResetting displays with 2 rows and 3 columns\n"), std::string::npos) << out;
  EXPECT_EQ(*grids, (std::vector{std::pair{2, 3}}));
  EXPECT_EQ(f.screens().size(), 5u);  // re-arranged, none created
  EXPECT_NEAR(f.transform(*f.screen_of(33)).translation.y, -(kHigh + 0.05f), 1e-5f);

  // The start record's grid wins.
  cq::CliArgs cli;
  cli.fixed_row_column = std::pair{1, 5};
  ScreensFixture g(cli);
  g.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080)}});
  auto fixed = std::make_shared<std::vector<std::pair<std::int32_t, std::int32_t>>>();
  g.world().add_observer(
      [fixed](On<plugins::ActivateFixedDisplaySetupTrigger> t) { fixed->push_back(t->row_column); });
  g.trigger(ResetDisplaysTrigger{});
  EXPECT_EQ(*fixed, (std::vector{std::pair{1, 5}}));
}

TEST(SavedSetup, EachStateShowsAWindowOfItsSizeWithItsPlaceAndCurvature) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(40, 800, 600)}});
  auto zoom = f.count<plugins::ZoomOutCameraTrigger>();
  cq::ArDisplaySetupState small, large;
  small.rendering_window = display(1, 1920, 1080);
  small.transform.translation = {1, 2, 3};
  small.transform.rotation = {0, 0.70710677f, 0, 0.70710677f};
  small.curvature = 0.5f;
  large.rendering_window = display(2, 3840, 2160);
  large.transform.translation = {-5, 0, 0};
  f.trigger(plugins::ActivateZiVivazDisplaySetupTrigger{
      "desk", {small, large}, {display(kRight, 3840, 2160), display(kLeft, 1920, 1080)}});
  ASSERT_EQ(f.screens().size(), 3u);  // the screen there before stays
  const Entity left = *f.screen_of(kLeft);
  EXPECT_EQ(f.transform(left).translation, Vec3(1, 2, 3));
  EXPECT_NEAR(f.transform(left).rotation.y, 0.70710677f, 1e-6f);
  EXPECT_EQ(f.info(left).curvature, 0.5f);
  // The mesh is bent: floor(3.33 x 10 x 0.5) = 16 columns.
  EXPECT_EQ(f.world().resource<Assets<Mesh>>().get(f.info(left).mesh)->positions.size(), 17u * 19u);
  EXPECT_EQ(f.transform(*f.screen_of(kRight)).translation, Vec3(-5, 0, 0));
  EXPECT_EQ(*zoom, 1);
}

TEST(ZoomOut, TheCameraGoesEightUnitsBehindTheScreensMeanOnlyWhenThereIsOneCamera) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080)}});
  f.trigger(plugins::ActivateMonitorTrigger{{display(kRight, 3840, 2160)}});
  f.transform(*f.screen_of(kRight)).translation = Vec3(4, 0, 0);
  const Quat turned = quat_from_axis_angle(Vec3(0, 1, 0), 0.2f);
  f.transform(f.camera).rotation = turned;
  f.trigger(plugins::ZoomOutCameraTrigger{});
  EXPECT_EQ(f.transform(f.camera).translation, Vec3(2, 0, 8));
  EXPECT_EQ(f.transform(f.camera).rotation, turned);

  const Entity second = f.world().spawn(Camera{}, Transform::from_xyz(9, 9, 9));
  f.trigger(plugins::ZoomOutCameraTrigger{});
  EXPECT_EQ(f.transform(f.camera).translation, Vec3(2, 0, 8));
  EXPECT_EQ(f.transform(second).translation, Vec3(9, 9, 9));
}

TEST(FitToViewport, OneWideScreenFillsTheWindowAndTheCameraStandsFiveUnitsBefore) {
  ScreensFixture f;
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080)}});
  const Entity screen = *f.screen_of(kLeft);
  f.world().insert(screen, NativeViewportBaseline{ScreenSize{kWide, kHigh}, Vec3(7, 1, -2)});
  f.world().resource<NativeViewportFitTracker>().size = std::pair{3u, 3u};
  ::testing::internal::CaptureStdout();
  f.trigger(FitDisplaysToViewportTrigger{});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Fixed display viewport fit: window=1920x1080, aspect=1.78, bbox=3.33x1.88, visible=3.94x2.22, "
            "scale=1.159\n");
  EXPECT_EQ(f.transform(screen).translation, Vec3(0, 0, 0));
  EXPECT_NEAR(f.info(screen).width, 3.8624134f, 1e-5f);
  EXPECT_NEAR(f.info(screen).height, 2.1726074f, 1e-5f);
  EXPECT_EQ(f.transform(f.camera).translation, Vec3(0, 0, 5));
  EXPECT_NEAR(glm::dot(f.transform(f.camera).forward(), Vec3(0, 0, -1)), 1.0f, 1e-6f);
  // The observer leaves the refit's record alone.
  EXPECT_EQ(f.world().resource<NativeViewportFitTracker>().size, (std::pair{3u, 3u}));

  // The same fit again changes no mesh.
  const auto version = f.world().resource<Assets<Mesh>>().version(f.info(screen).mesh.id);
  f.trigger(FitDisplaysToViewportTrigger{});
  EXPECT_EQ(f.world().resource<Assets<Mesh>>().version(f.info(screen).mesh.id), version);
}

TEST(FitToViewport, TheNativeRefitFollowsEveryResizeAndOnlyThose) {
  ScreensFixture f(native_args());
  f.trigger(plugins::ActivateFixedDisplaySetupTrigger{{display(kLeft, 1920, 1080)}, {1, 1}});
  Window& window = *f.world().get<Window>(*primary_window(f.world()));
  const Entity w = *primary_window(f.world());
  auto frames = [&](int n) {
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < n; ++i) f.frame();
    return ::testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(occurrences(frames(3), "Fixed display viewport fit"), 0u);  // fitted in the trigger's frame already

  window.resolution = WindowResolution{1280, 720, 1.0f};
  f.world().write_message(WindowResized{w, 1280, 720});
  std::string out = frames(3);
  EXPECT_EQ(occurrences(out, "window=1280x720"), 1u) << out;
  window.resolution = WindowResolution{1920, 1080, 1.0f};
  f.world().write_message(WindowResized{w, 1920, 1080});
  out = frames(3);
  EXPECT_EQ(occurrences(out, "window=1920x1080"), 1u) << out;
  // A resize to the size already fitted refits all the same.
  f.world().write_message(WindowResized{w, 1920, 1080});
  EXPECT_EQ(occurrences(frames(1), "Fixed display viewport fit"), 1u);
  // A size change without a message is noticed too.
  window.resolution = WindowResolution{1000, 1000, 1.0f};
  EXPECT_EQ(occurrences(frames(2), "window=1000x1000"), 1u);
}

TEST(FieldOfView, ScreensGrowWithTheAngleAndStayEdgeToEdgeInTheirRow) {
  ScreensFixture f;
  f.connect_glasses();
  f.collect<ipc::ClientMessage>();
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080), display(kRight, 3840, 2160)}});
  f.take<ipc::ClientMessage>();
  const Entity left = *f.screen_of(kLeft), right = *f.screen_of(kRight);
  const auto mesh = f.info(right).mesh;
  const auto version = f.world().resource<Assets<Mesh>>().version(mesh.id);
  f.trigger(plugins::UpdateCameraFovTrigger{50.0f});

  EXPECT_EQ(f.transform(left).translation, Vec3(0, 0, 0));
  EXPECT_NEAR(f.transform(right).translation.x, 6.766667f, 1e-5f);
  EXPECT_NEAR(f.info(right).width, 6.666667f, 1e-5f);
  EXPECT_NEAR(f.info(right).height, 3.75f, 1e-5f);
  EXPECT_GT(f.world().resource<Assets<Mesh>>().version(mesh.id), version);
  EXPECT_FLOAT_EQ(f.world().get<PerspectiveProjection>(f.camera)->fov, 50.0f * 0.017453292f);
  EXPECT_EQ(f.settings().get().camera_fov_angle, 50.0f);
  std::ifstream file(kx::storage_manager::storage_file_path("app_settings"));
  std::stringstream stored;
  stored << file.rdbuf();
  EXPECT_NE(stored.str().find("\"camera_fov_angle\": 50"), std::string::npos) << stored.str();
  // The control application hears of the new angle.
  const auto sent = f.take<ipc::ClientMessage>();
  ASSERT_EQ(sent.size(), 1u);
  const auto* changed = std::get_if<ipc::client_message::GlassesSettingsChanged>(&sent[0]);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->state.camera_fov, 50.0f);
}

TEST(DisplaySync, MonitorsFollowTheirScreensAndTooFewEntriesMoveNothing) {
  ScreensFixture f;
  ::testing::internal::CaptureStdout();
  // Two monitors side by side: auto sync follows the activation.
  f.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080, "DP-1"), display(kRight, 3840, 2160, "HDMI-1")}});
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Syncing display positions\nZiVivaz positions: "), std::string::npos) << out;
  EXPECT_NE(out.find("Syncing display 10 from ZiVivaz (0, 0) to display position (0, 0)"), std::string::npos);
  EXPECT_NE(out.find("Syncing display 11 from ZiVivaz (3.5333335, 0) to display position (1920, 0)"),
            std::string::npos);
  EXPECT_NE(out.find("Display positions set result: true"), std::string::npos);
  EXPECT_NE(out.find("Display position: 10 -> 0, 0"), std::string::npos);
  auto stored = f.display_config->stored();
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::pair<std::string, std::pair<std::int32_t, std::int32_t>>>{
                        {"DP-1", {0, 0}}, {"HDMI-1", {1920, 0}}}));
  EXPECT_EQ(f.display_config->applies(), 1);

  // One monitor screen and a picked window: nothing to sync.
  ScreensFixture g;
  g.trigger(plugins::ActivateMonitorTrigger{{display(kLeft, 1920, 1080), picked_window(kEditor, 0, 0, 1366, 768)}});
  ::testing::internal::CaptureStdout();
  g.trigger(plugins::SyncDisplayPositionsTrigger{});
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Syncing display positions\nFailed to find display for entity: 4194305\nNot enoughZiVivaz positions to sync\n");
  EXPECT_EQ(g.display_config->applies(), 0);
}

}  // namespace
}  // namespace kx::tarvel::rendering_window_manager
