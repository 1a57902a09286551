// The render world's side of capture on a real app with a render sub-app
// whose back end records what it is given: the bridge set-up, uploads of
// each newer frame under the screen's image id, one import per texture, the
// material refresh, removal, and the stop of the capture threads at exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/app.hpp"
#include "engine/render/render_plugin.hpp"
#include "gpu_capture/gpu_capture_plugin.hpp"
#include "gpu_capture/synthetic_source.hpp"
#include "log_lines.hpp"

namespace kx::tarvel::gpu_capture {
namespace {

using namespace std::chrono_literals;
using namespace kx::engine;
constexpr auto kPatience = 20s;  // generous: CI machines may be slow

/// A render back end that keeps what it was asked to do.
class RecordingBackend final : public engine::RenderBackend {
 public:
  struct Upload {
    AssetId id;
    std::uint32_t width = 0, height = 0;
    TextureFormat format{};
    std::uint32_t first_pixel = 0;  // as a little-endian word
  };
  explicit RecordingBackend(std::string name) : name_(std::move(name)) {}

  std::string_view name() const override { return name_; }
  SurfaceRequirements surface_requirements() const override { return {}; }
  void write_mesh(AssetId, const Mesh&) override {}
  void remove_mesh(AssetId) override {}
  void write_image(AssetId id, const Image& image) override {
    Upload u{id, image.width, image.height, image.format, 0};
    EXPECT_TRUE(image.has_pixels());
    if (image.has_pixels()) std::memcpy(&u.first_pixel, image.data.data(), 4);
    std::lock_guard lock(mutex_);
    uploads_.push_back(u);
  }
  void remove_image(AssetId id) override {
    std::lock_guard lock(mutex_);
    removed_.push_back(id);
  }
  bool image_ready(AssetId) const override { return true; }
  void render(const RenderFrame&) override {}
  bool pipelines_ready() const override { return true; }
  bool display_paced() const override { return true; }

  std::vector<Upload> uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
  }
  std::vector<AssetId> removed() const {
    std::lock_guard lock(mutex_);
    return removed_;
  }

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::vector<Upload> uploads_;  // guarded by mutex_
  std::vector<AssetId> removed_;  // guarded by mutex_
};

/// An app with a render world on a recording back end, the capture plugin
/// and captures that read from one synthetic feed per screen.
struct Fixture {
  explicit Fixture(std::string backend_name = "OpenGL") : backend(std::make_shared<RecordingBackend>(backend_name)) {
    app.init_resource<Assets<Image>>().init_resource<Assets<StandardMaterial>>();
    app.insert_sub_app<RenderApp>().world().insert_resource(RenderDevice{backend});
    app.add_plugins(GpuCapturePlugin{.make_sessions = [this](std::shared_ptr<CaptureBridgeCell> cell) {
      platform::MonitorInfo monitor;
      monitor.id = 1;
      monitor.name = "DP-1";
      monitor.width = 1920;
      monitor.height = 1080;
      auto monitors = std::make_shared<platform::ScriptedMonitors>(std::vector{monitor});
      sessions = std::make_shared<CaptureSessions>(
          std::move(cell), capture_targets::CaptureTargets(monitors, std::make_shared<platform::ScriptedWindows>()),
          [this](const CaptureSessionOptions&) -> tl::expected<std::unique_ptr<CaptureSource>, std::string> {
            std::lock_guard lock(mutex);
            feeds.push_back(std::make_shared<SyntheticFeed>());
            opened.notify_all();
            return std::make_unique<SyntheticSource>(feeds.back());
          });
      return sessions;
    }});
  }

  /// A screen as the screen code makes it: a reserved image, a material on
  /// it and a registry entry with a running capture.
  GpuCaptureEntry add_screen() {
    auto& images = app.world().resource<Assets<Image>>();
    auto& materials = app.world().resource<Assets<StandardMaterial>>();
    GpuCaptureEntry entry;
    entry.image = images.reserve_handle();
    entry.material = materials.add(StandardMaterial{.base_color_texture = entry.image, .unlit = true});
    auto [tx, rx] = bounded<CaptureFrameNotice>(kFrameChannelCapacity);
    EXPECT_TRUE(sessions->start_capture_session({}, std::move(tx)));
    entry.frames = std::make_shared<Receiver<CaptureFrameNotice>>(std::move(rx));
    app.world().resource<GpuCaptureRegistry>().entries.push_back(entry);
    return entry;
  }
  /// The feed of the n-th capture, once its thread opened it (after the
  /// render world's first frame has published the bridge).
  std::shared_ptr<SyntheticFeed> feed(std::size_t n) {
    app.update();
    std::unique_lock lock(mutex);
    EXPECT_TRUE(opened.wait_for(lock, kPatience, [&] { return feeds.size() > n; }));
    return feeds.size() > n ? feeds[n] : nullptr;
  }
  /// Runs frames until `done()` holds; false after the deadline.
  template <class F>
  bool frames_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      app.update();
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
  }
  std::uint64_t material_version(const GpuCaptureEntry& e) {
    return app.world().resource<Assets<StandardMaterial>>().version(e.material.id);
  }

  testing::LogLines log;
  std::shared_ptr<RecordingBackend> backend;
  std::mutex mutex;
  std::condition_variable opened;
  std::vector<std::shared_ptr<SyntheticFeed>> feeds;  // guarded by mutex
  // Goes before the feeds and the lock its threads use.
  std::shared_ptr<CaptureSessions> sessions;
  App app;  // last: it goes first, with the render world and the capture threads
};

std::size_t uploads_of(const RecordingBackend& b, AssetId id) {
  std::size_t n = 0;
  for (const auto& u : b.uploads()) n += u.id == id ? 1 : 0;
  return n;
}

TEST(GpuCapturePlugin, PublishesTheBridgeInTheFirstFrameAndUploadsEachNewerFrameUnderTheScreensImage) {
  Fixture f;
  // Started before the render world's first frame: the thread waits.
  const GpuCaptureEntry screen = f.add_screen();
  EXPECT_EQ(f.log.count("device ready"), 0u);
  f.app.update();
  EXPECT_EQ(f.log.count("GPU capture D3D11+GL bridge ready"), 1u);

  auto feed = f.feed(0);
  ASSERT_TRUE(feed);
  feed->push(8, 4, 0xFF112233);
  ASSERT_TRUE(f.frames_until([&] { return uploads_of(*f.backend, screen.image.id) == 1; }));
  auto up = f.backend->uploads().back();
  EXPECT_EQ(up.width, 8u);
  EXPECT_EQ(up.height, 4u);
  EXPECT_EQ(up.format, TextureFormat::Bgrx8UnormSrgb);
  EXPECT_EQ(up.first_pixel, 0xFF112233u);
  // The main world's image stays a handle without pixels.
  EXPECT_EQ(f.app.world().resource<Assets<Image>>().get(screen.image), nullptr);

  // A newer frame of the same size: uploaded again from the same texture.
  feed->push(8, 4, 0xFF445566);
  ASSERT_TRUE(f.frames_until([&] { return uploads_of(*f.backend, screen.image.id) == 2; }));
  EXPECT_EQ(f.backend->uploads().back().first_pixel, 0xFF445566u);
  EXPECT_EQ(f.log.count("bridge ready"), 1u);  // set up once
}

// A captured frame wakes the app's frame loop, which may be waiting for
// news between fixed steps.
TEST(GpuCapturePlugin, ACapturedFrameWakesTheAppsFrameLoop) {
  Fixture f;
  f.add_screen();
  auto feed = f.feed(0);
  ASSERT_TRUE(feed);
  (void)f.app.waker().take();
  feed->push(8, 4, 0xFF112233);
  EXPECT_TRUE(f.app.waker().wait_until(std::chrono::steady_clock::now() + kPatience));
}

TEST(GpuCapturePlugin, ANewTextureIsTakenInOnceAndItsMaterialIsMarkedChangedInALaterUpdate) {
  Fixture f;
  const GpuCaptureEntry screen = f.add_screen();
  auto feed = f.feed(0);
  ASSERT_TRUE(feed);
  const GpuCaptureEntry other = f.add_screen();
  ASSERT_TRUE(f.feed(1));
  const std::uint64_t before = f.material_version(screen);
  feed->push(8, 4, 0xFF000001);
  ASSERT_TRUE(f.frames_until([&] { return f.material_version(screen) > before; }));
  const std::uint64_t installed = f.material_version(screen);
  EXPECT_EQ(f.material_version(other), 1u);  // its capture delivered nothing

  // More frames of that size: uploads, but no further refresh.
  for (std::uint32_t i = 2; i <= 4; ++i) feed->push(8, 4, 0xFF000000 | i);
  ASSERT_TRUE(f.frames_until([&] { return f.backend->uploads().back().first_pixel == 0xFF000004u; }));
  for (int i = 0; i < 3; ++i) f.app.update();
  EXPECT_EQ(f.material_version(screen), installed);

  // A resize: a new texture, taken in and refreshed once more.
  feed->push(16, 8, 0xFF0000AA);
  ASSERT_TRUE(f.frames_until([&] { return f.material_version(screen) > installed; }));
  EXPECT_EQ(f.backend->uploads().back().width, 16u);
  EXPECT_EQ(f.log.count("GPU capture stream resized to 16×8"), 1u);
}

TEST(GpuCapturePlugin, ARemovedScreenLosesItsGpuImageAndItsCaptureThreadEnds) {
  Fixture f;
  const AssetId image = f.add_screen().image.id;  // the registry holds the only receiver
  auto feed = f.feed(0);
  ASSERT_TRUE(feed);
  feed->push(4, 4, 0xFF123456);
  ASSERT_TRUE(f.frames_until([&] { return uploads_of(*f.backend, image) == 1; }));

  f.app.world().resource<GpuCaptureRegistry>().entries.clear();
  ASSERT_TRUE(f.frames_until([&] { return !f.backend->removed().empty(); }));
  EXPECT_EQ(f.backend->removed(), std::vector<AssetId>{image});
  // The thread finds its receiver gone at its next frame, or when it next
  // looks while idle.
  feed->push(4, 4, 0xFF654321);
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience));
  EXPECT_EQ(f.log.count("exited with error"), 0u);
}

TEST(GpuCapturePlugin, AFailedSetUpIsLoggedOnceAndEndsTheThreadsWaitingForTheBridge) {
  Fixture f("Software");
  f.add_screen();
  for (int i = 0; i < 3; ++i) f.app.update();
  EXPECT_EQ(f.log.count("GPU capture setup failed permanently: the GPU layer is not using the OpenGL back end"), 1u);
  EXPECT_EQ(f.log.count("GPU capture disabled: the GPU layer is not using the OpenGL back end"), 1u);
  // The waiting thread is released instead of waiting for ever.
  EXPECT_TRUE(f.sessions->wait_until_running_at_most(0, kPatience));
  EXPECT_EQ(f.log.count("GPU capture thread exited with error: init channel closed before GPU device was ready"), 1u);
  EXPECT_TRUE(f.backend->uploads().empty());
}

TEST(GpuCapturePlugin, AnExitStopsAndJoinsEveryCaptureThreadBeforeTheRenderWorldGoes) {
  Fixture f;
  f.add_screen();
  f.add_screen();
  f.app.update();
  ASSERT_TRUE(f.feed(1));
  EXPECT_EQ(f.sessions->running(), 2u);
  f.app.world().write_message(AppExit::success());
  f.app.update();
  EXPECT_EQ(f.sessions->running(), 0u);
  // Later starts are refused.
  auto [tx, rx] = bounded<CaptureFrameNotice>(kFrameChannelCapacity);
  EXPECT_FALSE(f.sessions->start_capture_session({}, std::move(tx)));
}

TEST(ImportSharedTexture, ANoticeWhoseSizeDisagreesWithItsTextureIsDroppedWithAWarning) {
  testing::LogLines log;
  auto bridge = std::make_shared<const CaptureBridge>();
  auto texture = std::make_shared<SharedCaptureTexture>(bridge, 8, 4);
  InstalledCapture installed;
  EXPECT_EQ(import_shared_texture(CaptureFrameNotice{texture, 8, 5}, installed), ImportOutcome::Dropped);
  EXPECT_EQ(log.count("Frame size 8×5 does not match GPU texture 8×4"), 1u);
  EXPECT_FALSE(texture->imported.load());
  EXPECT_EQ(import_shared_texture(CaptureFrameNotice{texture, 8, 4}, installed), ImportOutcome::Installed);
  EXPECT_EQ(import_shared_texture(CaptureFrameNotice{texture, 8, 4}, installed), ImportOutcome::Current);
  // A texture taken in elsewhere is not installed twice.
  InstalledCapture other;
  EXPECT_EQ(import_shared_texture(CaptureFrameNotice{texture, 8, 4}, other), ImportOutcome::Dropped);
}

}  // namespace
}  // namespace kx::tarvel::gpu_capture
