// The passthrough plugin on a headless world with synthetic cameras: the
// camera choice at start-up, frames reaching the image and the plane's size,
// visibility, the projection plane of hand tracking alone, camera switches,
// silent and failing cameras, and the exit.

#include "plugins/passthrough.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/transform.hpp"
#include "passthrough_fixture.hpp"
#include "plugins/shutdown.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
using namespace testing;
using kx::tarvel::data::AppSettings;

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

TEST(PassthroughPlaneSize, FollowsBothFieldsOfViewAndTheImageAspect) {
  struct Case {
    float camera_fov_degrees, passthrough_fov;
    std::uint32_t w, h;
    float width, height;
  };
  const Case cases[] = {
      {25, 90, 1920, 1080, 47.29f, 26.60f},  // the plane at 60 units covering a 25 degree view
      {25, 30, 1920, 1080, 19.59f, 11.02f},  // 30 counts as 45
      {25, 200, 1920, 1080, 540.5f, 304.1f},  // 200 counts as 170
      {90, 90, 640, 480, 160.0f, 120.0f},
  };
  for (const Case& c : cases) {
    const PassthroughPlaneSize size =
        passthrough_plane_size(c.camera_fov_degrees * kDegree, c.passthrough_fov, c.w, c.h);
    EXPECT_NEAR(size.width, c.width, c.width * 1e-3f) << c.camera_fov_degrees << " " << c.passthrough_fov;
    EXPECT_NEAR(size.height, c.height, c.height * 1e-3f) << c.camera_fov_degrees << " " << c.passthrough_fov;
  }
}

TEST(PassthroughTestCamera, TheEnvironmentValueNamesASyntheticCamera) {
  struct Case {
    const char* value;
    bool accepted;
  };
  const Case cases[] = {{"synthetic", true},       {"synthetic:MJPG", true}, {"synthetic:YUYV", true},
                        {"synthetic:H264", false}, {"synthetic:", false},    {"syntheticx", false},
                        {"v4l2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto backend = camera_backend_from_env_value(c.value);
    ASSERT_EQ(backend.has_value(), c.accepted);
    if (!backend) {
      EXPECT_TRUE(backend.error().starts_with("KX_CAMERA_BACKEND: unknown ")) << backend.error();
      continue;
    }
    // One camera whose frames, whatever their format, show the test picture.
    auto camera = cc::Camera::open(0, *backend);
    ASSERT_TRUE(camera) << camera.error();
    cc::Mat frame;
    ASSERT_EQ(camera->read_frame(frame), true);
    EXPECT_EQ(frame.cols, 640);
    EXPECT_EQ(frame.rows, 480);
    EXPECT_GE(frame.row(100)[3 * 10], 250);
    EXPECT_LE(frame.row(100)[3 * 630], 5);
    EXPECT_EQ(cc::Camera::open(1, *backend).error(), "Camera index 1 out of range. Found 1 devices.");
  }
}

/// One renderer run: the start-up resources, the plugin over a camera back
/// end, and a look at what the plugin made.
struct PassthroughRun {
  /// Starts the app with `args` and the settings as `settings` leaves them;
  /// the cameras come from `backend`. Runs the first frame.
  void start(const data::ZiVivazArgs& args, std::shared_ptr<cc::CameraBackend> backend,
             const std::function<void(AppSettings&)>& settings = {}, cc::CameraOptions options = {}) {
    app.add_plugins(TransformPlugin{});
    app.init_resource<Assets<Image>>().init_resource<Assets<Mesh>>().init_resource<Assets<StandardMaterial>>();
    camera = app.world().spawn(Camera{}, PerspectiveProjection{.fov = 25 * kDegree}, Transform{});
    insert_start_resources(app, args, camera, settings);
    app.add_plugins(PassthroughPlugin{.camera_backend = std::move(backend), .camera_options = options});
    app.update();
  }

  World& world() { return app.world(); }
  AppSettingsValue& settings() { return world().resource<AppSettingsValue>(); }
  PassthroughCameraState& camera_state() { return world().resource<PassthroughCameraState>(); }
  const Image& image() {
    return *world().resource<Assets<Image>>().get(world().resource<PassthroughImageState>().image);
  }
  std::uint64_t image_version() {
    return world().resource<Assets<Image>>().version(world().resource<PassthroughImageState>().image.id);
  }
  std::optional<Entity> plane() {
    auto* s = world().storage<PassthroughBackground>();
    if (s == nullptr || s->size() != 1) return std::nullopt;
    return s->entity_at(0);
  }
  Visibility plane_visibility() { return *world().get<Visibility>(*plane()); }
  Vec3 plane_scale() { return world().get<Transform>(*plane())->scale; }
  /// Runs frames until `done` holds (or the deadline passes).
  template <class F>
  bool frames_until(F done) {
    return eventually([&] {
      app.update();
      return done();
    });
  }
  bool image_slot_holds_a_frame() {
    bool holds = false;
    camera_state().workers->image()->with(
        [&](std::optional<kx::passthrough::PassthroughFrame>& f) { holds = f.has_value(); });
    return holds;
  }
  std::string spawned_line(std::string_view name) const {
    return "tarvel::plugins::passthrough: Spawned " + std::string(name) + " on camera " +
           std::to_string(camera.index) + "v" + std::to_string(camera.generation);
  }

  LogRecorder log;
  TempConfigHome home;
  App app;
  Entity camera;
};

class PassthroughTest : public ::testing::Test, public PassthroughRun {};

TEST(Passthrough, TheCameraChoiceAtStartUp) {
  // In id order: a built-in camera, a plain one, a USB one ("usb" picks it).
  const std::vector<cc::SyntheticDevice> devices = {synthetic_camera("/dev/video0", "Integrated Camera"),
                                                    synthetic_camera("/dev/video1", "HD Camera"),
                                                    synthetic_camera("/dev/video2", "USB Camera")};
  struct Case {
    const char* what;
    std::optional<std::string> stored_uid;
    std::optional<std::uint32_t> stored_id;
    std::optional<std::uint32_t> option_id;
    std::uint32_t opened_index;
  };
  const Case cases[] = {
      {"a legacy stored id is cleared: usb", std::nullopt, 1u, std::nullopt, 2},
      {"the option's id without a stored uid", std::nullopt, std::nullopt, 1u, 1},
      {"a stored uid wins over the option's id", std::string("0"), std::nullopt, 2u, 0},
      {"an empty stored uid is passed on as it is", std::string(""), std::nullopt, 1u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PassthroughRun run;
    run.start(passthrough_args(true, false, c.option_id), std::make_shared<cc::SyntheticBackend>(devices),
              [&](AppSettings& s) {
                s.passthrough_camera_uid = c.stored_uid;
                s.passthrough_camera_id = c.stored_id;
              });
    EXPECT_TRUE(run.log.wait_for("tarvel::plugins::passthrough: Passthrough camera stream opened on index " +
                                  std::to_string(c.opened_index) + " (64x48)"))
        << run.log.all();
    const bool cleared = c.stored_id && !c.stored_uid;
    EXPECT_EQ(run.log.containing("Cleared legacy passthrough_camera_id; defaulting to USB/external when available"),
              cleared ? 1 : 0);
    if (cleared) {
      EXPECT_EQ(run.settings().get().passthrough_camera_id, std::nullopt);
      const auto reread = kx::storage_manager::create_persistent("app_settings", AppSettings{});
      EXPECT_EQ(reread.get().passthrough_camera_id, std::nullopt);  // saved
    }
  }
}

TEST_F(PassthroughTest, CameraFramesReachTheImageBehindTheCamera) {
  start(passthrough_args(true, false), std::make_shared<cc::SyntheticBackend>(std::vector{
                                           synthetic_camera("/dev/video0", "USB Camera", 64, 48)}));
  // The plane: a child of the main camera, 60 units ahead, showing the
  // image, sized for 1920 x 1080 until the first frame.
  ASSERT_TRUE(plane());
  EXPECT_EQ(world().get<Parent>(*plane())->entity, camera);
  EXPECT_EQ(world().get<Transform>(*plane())->translation, Vec3(0, 0, -60));
  EXPECT_NEAR(plane_scale().x, 47.29f, 0.05f);
  EXPECT_NEAR(plane_scale().y, 26.60f, 0.05f);
  EXPECT_EQ(plane_visibility(), Visibility::Inherited);
  EXPECT_TRUE(log.has(spawned_line("passthrough background")));
  const auto& state = world().resource<PassthroughImageState>();
  ASSERT_TRUE(state.background_material);
  const StandardMaterial& material = *world().resource<Assets<StandardMaterial>>().get(*state.background_material);
  EXPECT_EQ(material.base_color_texture, std::optional(state.image));
  EXPECT_TRUE(material.unlit);
  EXPECT_EQ(material.cull_mode, CullMode::None);
  EXPECT_EQ(material.alpha_mode, AlphaMode::Opaque);
  EXPECT_EQ(image().width, 1920u);
  EXPECT_EQ(image().height, 1080u);

  // The first frame resizes the image and refreshes the material once.
  ASSERT_TRUE(frames_until([&] { return image().width == 64; }));
  EXPECT_EQ(image().height, 48u);
  ASSERT_EQ(image().data.size(), 64u * 48 * 4);
  const auto pixel = [&](std::size_t x, std::size_t y) {
    const std::size_t n = 4 * (y * 64 + x);
    return std::array<std::uint8_t, 4>{image().data[n], image().data[n + 1], image().data[n + 2], image().data[n + 3]};
  };
  EXPECT_EQ(pixel(2, 10), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(60, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_NEAR(plane_scale().x / plane_scale().y, 64.0f / 48.0f, 1e-4f);
  const auto material_version = world().resource<Assets<StandardMaterial>>().version(state.background_material->id);
  const auto uploaded = image_version();
  ASSERT_TRUE(frames_until([&] { return image_version() > uploaded + 1; }));
  EXPECT_EQ(world().resource<Assets<StandardMaterial>>().version(state.background_material->id), material_version);
}

TEST_F(PassthroughTest, TurningPassthroughOffHidesThePlaneAndStopsUploads) {
  start(passthrough_args(true, false), std::make_shared<cc::SyntheticBackend>(std::vector{
                                           synthetic_camera("/dev/video0", "USB Camera")}));
  ASSERT_TRUE(frames_until([&] { return image().width == 64; }));

  (void)settings().update([](AppSettings& s) { s.passthrough_enabled = false; });
  app.update();
  EXPECT_EQ(plane_visibility(), Visibility::Hidden);
  const auto version = image_version();
  // A new camera frame waits in the slot and stays there.
  ASSERT_TRUE(eventually([&] { return image_slot_holds_a_frame(); }));
  app.update();
  EXPECT_TRUE(image_slot_holds_a_frame());
  EXPECT_EQ(image_version(), version);

  (void)settings().update([](AppSettings& s) { s.passthrough_enabled = true; });
  app.update();
  EXPECT_EQ(plane_visibility(), Visibility::Inherited);
  EXPECT_GT(image_version(), version);
}

TEST_F(PassthroughTest, HandTrackingAloneHasAHiddenProjectionPlaneSizedByTheDetector) {
  start(passthrough_args(false, true), std::make_shared<cc::SyntheticBackend>(std::vector{
                                           synthetic_camera("/dev/video0", "USB Camera", 64, 48)}));
  ASSERT_TRUE(plane());
  EXPECT_TRUE(log.has(spawned_line("hand-tracking projection plane")));
  EXPECT_EQ(plane_visibility(), Visibility::Hidden);  // passthrough_enabled is true
  const auto& material =
      *world().resource<Assets<StandardMaterial>>().get(world().get<MeshMaterial3d>(*plane())->handle);
  EXPECT_EQ(material.base_color_texture, std::nullopt);
  EXPECT_EQ(material.alpha_mode, AlphaMode::Blend);
  EXPECT_EQ(material.base_color.a, 0.0f);
  EXPECT_NEAR(plane_scale().x / plane_scale().y, 16.0f / 9.0f, 1e-4f);

  // The real detector loads, runs on the camera's frames and reports their
  // size; the plane takes its aspect.
  auto& channels = world().resource<PassthroughHandTrackingChannels>();
  EXPECT_TRUE(eventually([&] { return channels.ready->load(); }));
  EXPECT_TRUE(log.wait_for("tarvel::plugins::passthrough_hand_tracking: Passthrough hand detector ready"))
      << log.all();
  ASSERT_TRUE(frames_until([&] { return std::abs(plane_scale().x / plane_scale().y - 64.0f / 48.0f) < 1e-4f; }));
  EXPECT_EQ(plane_visibility(), Visibility::Hidden);
  // Without passthrough mode nothing takes the camera's frames into the image.
  EXPECT_EQ(image().width, 1920u);
}

TEST_F(PassthroughTest, ACameraSwitchRetiresTheOldWorkers) {
  auto backend = std::make_shared<cc::SyntheticBackend>(
      std::vector{synthetic_camera("/dev/video0", "USB Camera A", 64, 48),
                  synthetic_camera("/dev/video1", "Camera B", 32, 24, cc::kYUYV)});
  start(passthrough_args(true, false, 1u), backend, [](AppSettings& s) { s.passthrough_camera_uid = "0"; });
  ASSERT_TRUE(frames_until([&] { return image().width == 64; }));
  const auto* first = camera_state().workers.get();

  (void)settings().update([](AppSettings& s) { s.passthrough_camera_uid = "1"; });
  app.update();
  EXPECT_NE(camera_state().workers.get(), first);
  EXPECT_EQ(camera_state().camera_uid, std::optional<std::string>("1"));
  EXPECT_EQ(camera_state().retired.size(), 1u);
  // The old set's threads end and it is dropped; the new camera's frames
  // replace the old one's.
  ASSERT_TRUE(frames_until([&] { return camera_state().retired.size() == 0 && image().width == 32; }));
  EXPECT_EQ(backend->open_streams(), 1);

  // Only the uid switches: a changed id does not.
  const auto* second = camera_state().workers.get();
  (void)settings().update([](AppSettings& s) { s.passthrough_camera_id = 0; });
  app.update();
  EXPECT_EQ(camera_state().workers.get(), second);

  // Clearing the uid switches to "usb" (the external camera A), even though
  // the renderer was started with an id.
  (void)settings().update([](AppSettings& s) { s.passthrough_camera_uid.reset(); });
  app.update();
  EXPECT_NE(camera_state().workers.get(), second);
  EXPECT_EQ(camera_state().camera_uid, std::nullopt);
  ASSERT_TRUE(frames_until([&] { return image().width == 64; }));
}

TEST_F(PassthroughTest, ASilentCameraDoesNotHoldTheFrameLoop) {
  auto backend = std::make_shared<GatedBackend>();
  start(passthrough_args(true, false), backend, {}, cc::CameraOptions{.frame_timeout = 1s});
  ASSERT_TRUE(eventually([&] { return backend->waiting_reads() == 1; }));
  const std::string warning = "tarvel::plugins::passthrough: Passthrough has not produced frames yet";
  // Each camera read waits a second; 600 engine frames go on meanwhile and
  // warn at every 300th frame without a camera frame.
  for (int i = 1; i < 599; ++i) app.update();
  EXPECT_EQ(log.count(warning), 1);
  app.update();
  EXPECT_EQ(log.count(warning), 2);
  EXPECT_EQ(image().width, 1920u);

  backend->open_gate();
  EXPECT_TRUE(frames_until([&] { return image().width == 8; }));
}

TEST(Passthrough, CamerasThatFailAreReported) {
  struct Case {
    const char* what;
    std::vector<cc::SyntheticDevice> devices;
    std::string line;
  };
  auto refusing = synthetic_camera("/dev/video0", "USB Camera");
  refusing.behaviour = cc::SyntheticBehaviour::FailOpen;
  const Case cases[] = {
      {"no camera",
       {},
       "tarvel::plugins::passthrough: Passthrough capture thread failed to open camera for requested device usb"},
      {"a camera that refuses to open", {refusing},
       "tarvel::plugins::passthrough: Passthrough camera stream opened on index 0 (0x0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PassthroughRun run;
    run.start(passthrough_args(true, false), std::make_shared<cc::SyntheticBackend>(c.devices));
    EXPECT_TRUE(run.log.wait_for(c.line)) << run.log.all();
    for (int i = 1; i < 300; ++i) run.app.update();
    EXPECT_EQ(run.log.count("tarvel::plugins::passthrough: Passthrough has not produced frames yet"), 1);
    EXPECT_EQ(run.image().width, 1920u);
  }
}

TEST_F(PassthroughTest, AtExitEveryWorkerSetIsStoppedAndJoinedInTheExitFrame) {
  // A camera that delivers nothing: its thread is waiting in a read when
  // the exit comes, and only a join makes sure it has ended.
  auto backend = std::make_shared<GatedBackend>();
  app.add_plugins(ShutdownPlugin{});
  start(passthrough_args(true, false), backend, {}, cc::CameraOptions{.frame_timeout = 500ms});
  ASSERT_TRUE(eventually([&] { return backend->waiting_reads() == 1; }));

  world().write_message(AppExit::success());
  app.update();
  ASSERT_TRUE(app.should_exit());
  EXPECT_TRUE(log.has("tarvel::plugins::shutdown: Preparing tarvel for exit"));
  EXPECT_EQ(camera_state().workers, nullptr);
  EXPECT_EQ(camera_state().retired.size(), 0u);
  // The camera thread has ended and let go of the camera.
  EXPECT_EQ(backend->waiting_reads(), 0);
  EXPECT_EQ(backend->open_streams(), 0);
}

}  // namespace
}  // namespace tarvel::plugins
