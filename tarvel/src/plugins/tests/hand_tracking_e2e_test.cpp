// Hand tracking end to end: a camera plays a drawn open hand (the networks
// library's test picture), the passthrough worker threads run the real
// detector with the embedded weights on it, the engine stabilises the hands
// into its resource and draws them, and the drawing is read back from an
// off-screen render on each back end. Also: a detector that fails to load
// removes the loading label and leaves hand tracking without hands.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <stb/stb_image.h>

#include "camera_capture/camera.hpp"
#include "camera_capture/core.hpp"
#include "common_qor/storage_manager.hpp"
#include "hand_detection/camera.hpp"
#include "hand_detection/detector.hpp"
#include "hand_detection/image.hpp"
#include "passthrough/passthrough_workers.hpp"
#include "data/app_settings.hpp"
#include "plugins/passthrough_hand_tracking.hpp"
#include "plugins/resource_register.hpp"
#include "render_fixture.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
using namespace std::chrono_literals;
namespace cc = kx::camera_capture;
namespace hd = kx::hand_detection;
using kx::passthrough::DetectorThresholds;
using kx::passthrough::HandDetectorSettings;

constexpr std::uint32_t kFrameWidth = 640, kFrameHeight = 480;
// Where the hand is drawn in the camera frame (as the networks library's
// own test draws it, where the real weights find it).
constexpr int kSide = 220, kLeft = 200, kTop = 120;

/// The camera picture: the raised hand over light gray, as red, green, blue.
std::vector<std::uint8_t> hand_picture() {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(KX_HAND_TESTDATA "/raised_hand_noto.png", &w, &h, &n, 4);
  if (px == nullptr) return {};
  std::vector<std::uint8_t> rgb(std::size_t{kFrameWidth} * kFrameHeight * 3, 200);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const unsigned char* p = px + ((y * h / kSide) * w + x * w / kSide) * 4;
      const float a = p[3] / 255.0f;
      for (int c = 0; c < 3; ++c) {
        auto& d = rgb[(static_cast<std::size_t>(kTop + y) * kFrameWidth + kLeft + x) * 3 + c];
        d = static_cast<std::uint8_t>(p[c] * a + d * (1 - a) + 0.5f);
      }
    }
  }
  stbi_image_free(px);
  return rgb;
}

/// A camera back end with one camera that shows a fixed picture at about
/// 50 frames a second.
class PictureBackend final : public cc::CameraBackend {
 public:
  explicit PictureBackend(std::vector<std::uint8_t> rgb) : rgb_(std::move(rgb)) {}
  tl::expected<std::vector<cc::CameraDeviceInfo>, cc::CameraError> list_devices() override {
    return std::vector<cc::CameraDeviceInfo>{{"Hand Picture Camera", "picture:0", "test"}};
  }
  tl::expected<cc::OpenedDevice, cc::CameraError> open(const std::string&, cc::CameraConfig) override {
    cc::OpenedDevice device;
    device.stream = std::make_unique<Stream>(rgb_);
    return device;
  }

 private:
  class Stream final : public cc::CameraStream {
   public:
    explicit Stream(const std::vector<std::uint8_t>& rgb) : rgb_(rgb) {}
    tl::expected<void, cc::CameraError> start() override { return {}; }
    tl::expected<void, cc::CameraError> stop() override { return {}; }
    tl::expected<cc::Frame, cc::CameraError> next_frame(std::chrono::milliseconds) override {
      std::this_thread::sleep_for(20ms);  // the camera's frame pace
      return cc::Frame{cc::PixelFormat::of(cc::kRGB3), rgb_, kFrameWidth, kFrameHeight};
    }

   private:
    const std::vector<std::uint8_t>& rgb_;
  };
  std::vector<std::uint8_t> rgb_;
};

hd::Mat to_detector(const cc::Mat& m) { return hd::Mat{m.rows, m.cols, m.channels, m.step, m.data}; }

/// The hand camera and the detector as the passthrough threads use them:
/// the camera library's handle on the picture camera, and the networks
/// library with its embedded weights.
struct PictureVision {
  using Hand = hd::DetectedHand;
  struct Camera {
    cc::Camera camera;
    std::uint32_t index = 0;
    std::uint32_t width = kFrameWidth;
    std::uint32_t height = kFrameHeight;
  };
  using Detector = hd::HandDetector;

  static inline std::shared_ptr<cc::CameraBackend> backend;
  // A detector build that fails once `release_build` is called.
  static inline bool fail_build = false;
  static inline std::mutex mutex;
  static inline std::condition_variable released;
  static inline bool build_released = false;  // guarded by mutex

  static void release_build() {
    std::lock_guard lock(mutex);
    build_released = true;
    released.notify_all();
  }

  static tl::expected<Camera, std::string> open_hand_camera(const std::string& device,
                                                            std::shared_ptr<const std::atomic<bool>> /*stop*/) {
    auto camera = cc::Camera::open(0, backend);
    if (!camera) return tl::unexpected("no camera opened for device " + device);
    return Camera{std::move(*camera)};
  }
  static tl::expected<bool, std::string> read_frame(Camera& c, cc::Mat& m) { return c.camera.read_frame(m); }
  static void adjust_brightness(cc::Mat& m, float scale, float bias) {
    hd::Mat frame{m.rows, m.cols, m.channels, m.step, std::move(m.data)};
    hd::adjust_brightness(frame, scale, bias);
    m.data = std::move(frame.data);
  }
  static std::vector<std::uint8_t> bgr_to_rgba(const cc::Mat& m) {
    return hd::camera::bgr_to_rgba(to_detector(m));
  }
  static void copy_frame(cc::Mat& dst, const cc::Mat& src) { dst = src; }
  static tl::expected<Detector, std::string> new_hand_detector(const DetectorThresholds& t) {
    if (fail_build) {
      std::unique_lock lock(mutex);
      released.wait(lock, [] { return build_released; });
      return tl::unexpected(std::string("embedded weight pack failed to load: test"));
    }
    auto built = hd::new_hand_detector(
        {t.palm_score_threshold, t.max_hands, t.landmark_presence_threshold, t.brightness_scale, t.brightness_bias});
    if (!built) return tl::unexpected(built.error().to_string());
    return std::move(*built);
  }
  static tl::expected<std::vector<Hand>, std::string> detect_hands(Detector& d, const cc::Mat& frame) {
    auto hands = hd::detect_hands(d, to_detector(frame));
    if (!hands) return tl::unexpected(hands.error().to_string());
    return std::move(*hands);
  }
  static void update_detector(Detector& d, const DetectorThresholds& t) {
    hd::update_thresholds(d, t.palm_score_threshold, t.max_hands, t.landmark_presence_threshold);
  }
};

/// Settings in a temp folder that goes with it.
struct TempSettings {
  std::filesystem::path dir;
  TempSettings() {
    std::string templ = (std::filesystem::temp_directory_path() / "tarvel-hands-XXXXXX").string();
    dir = mkdtemp(templ.data());
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~TempSettings() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static void insert(App& app) {
    app.insert_resource(
        kx::storage_manager::create_persistent("hand_tracking_settings", kx::tarvel::data::HandTrackingSettings{}));
    app.insert_resource(kx::storage_manager::create_persistent("app_settings", kx::tarvel::data::AppSettings{}));
  }
};

/// Runs frames until `done` (with a generous deadline: the detector runs on
/// its own thread).
template <class F>
bool frames_until(App& app, F done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    app.update();
    std::this_thread::yield();
  }
  return true;
}

bool is_hand_colour(std::array<std::uint8_t, 4> px) {
  // The bones on black: green (right hand), cyan (left) or yellow (unknown).
  return px[1] > 180 && (px[0] < 90 || px[2] < 90);
}

class HandTrackingEndToEnd : public kx::engine::test::BackendTest {};
INSTANTIATE_TEST_SUITE_P(Backends, HandTrackingEndToEnd, ::testing::ValuesIn(kx::engine::test::kBackends),
                         kx::engine::test::backend_name);

TEST_P(HandTrackingEndToEnd, DetectedHandIsStabilisedAndDrawnOverIt) {
  const auto picture = hand_picture();
  ASSERT_FALSE(picture.empty());
  PictureVision::backend = std::make_shared<PictureBackend>(picture);
  PictureVision::fail_build = false;
  TempSettings settings;

  // The render camera at (0, 0, 1) looks down -Z with a 90 degree view into
  // a 256 × 256 image; the hidden image plane hangs 60 units in front.
  constexpr std::uint32_t kTarget = 256;
  kx::engine::test::OffscreenApp t(GetParam(), Color::black(), kTarget);
  TempSettings::insert(t.app);
  AppState state;
  state.camera_entity = t.camera;
  t.app.insert_resource(state);
  t.app.world().spawn(Transform::from_xyz(0, 0, 1 - 60), kx::passthrough::PassthroughBackground{});
  const auto channels = HandTrackingChannels::create(true, HandDetectorSettings{}, true);
  t.app.insert_resource(channels);
  t.app.add_plugins(PassthroughHandTrackingPlugin{});

  auto workers = kx::passthrough::start_passthrough_workers<PictureVision>(std::nullopt, std::nullopt, channels, true);
  ASSERT_TRUE(workers);
  auto& resource = t.app.world().resource<PassthroughHandTrackingResource>();
  ASSERT_TRUE(frames_until(t.app, [&] { return !resource.hands.empty(); })) << "no hand arrived";

  EXPECT_EQ(resource.frame_width, kFrameWidth);
  EXPECT_EQ(resource.frame_height, kFrameHeight);
  ASSERT_EQ(resource.hands.size(), 1u);
  const hd::DetectedHand hand = resource.hands[0];
  ASSERT_EQ(hand.landmarks.size(), 21u);
  for (const auto& l : hand.landmarks) {
    EXPECT_GT(l.x, kLeft);
    EXPECT_LT(l.x, kLeft + kSide);
    EXPECT_GT(l.y, kTop);
    EXPECT_LT(l.y, kTop + kSide);
  }
  EXPECT_TRUE(channels.ready->load());

  const ReadbackImage img = t.frame();
  ASSERT_EQ(img.width, kTarget);
  // The label is gone with the detector loaded.
  for (Entity e : t.app.world().entities()) EXPECT_FALSE(t.app.world().has<HandTrackingLoadingOverlay>(e));

  // The skeleton lies over the hand's part of the view, and nowhere else.
  // Frame point (x, y) shows at ((x / 640 - 0.5) · 8/3 + 1) · 128,
  // y / 480 · 256 in the target.
  auto pixel_of = [&](double x, double y) {
    return glm::vec2(static_cast<float>(((x / kFrameWidth - 0.5) * 8.0 / 3.0 + 1.0) * kTarget / 2),
                     static_cast<float>(y / kFrameHeight * kTarget));
  };
  const glm::vec2 lo = pixel_of(kLeft, kTop), hi = pixel_of(kLeft + kSide, kTop + kSide);
  std::size_t inside = 0, outside = 0;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      if (!is_hand_colour(img.at(x, y))) continue;
      const bool in = x + 3 >= lo.x && x <= hi.x + 3 && y + 3 >= lo.y && y <= hi.y + 3;
      (in ? inside : outside) += 1;
    }
  }
  EXPECT_GT(inside, 150u);
  EXPECT_EQ(outside, 0u);
  // Bones meet at the wrist (landmark 0): its spot is drawn.
  const glm::vec2 wrist = pixel_of(hand.landmarks[0].x, hand.landmarks[0].y);
  bool wrist_drawn = false;
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
      wrist_drawn |= is_hand_colour(img.at(static_cast<std::uint32_t>(wrist.x + dx), static_cast<std::uint32_t>(wrist.y + dy)));
  EXPECT_TRUE(wrist_drawn);

  // Switched off: no hands, nothing drawn; the detector is told to idle.
  t.app.world().resource<HandTrackingValue>().get_mut().enabled = false;
  const ReadbackImage off = t.frame();
  EXPECT_TRUE(resource.hands.empty());
  EXPECT_FALSE(channels.enabled->load());
  std::size_t lit = 0;
  for (std::uint32_t y = 0; y < off.height; ++y)
    for (std::uint32_t x = 0; x < off.width; ++x) lit += is_hand_colour(off.at(x, y)) ? 1 : 0;
  EXPECT_EQ(lit, 0u);

  workers->join();
}

TEST(HandTrackingLoading, DetectorThatFailsToLoadClearsTheLabelAndBringsNoHands) {
  PictureVision::backend = std::make_shared<PictureBackend>(std::vector<std::uint8_t>(kFrameWidth * kFrameHeight * 3, 0));
  PictureVision::fail_build = true;
  {
    std::lock_guard lock(PictureVision::mutex);
    PictureVision::build_released = false;
  }
  TempSettings settings;
  App app;
  app.add_plugins(TransformPlugin{}, GizmoPlugin{});
  TempSettings::insert(app);
  app.insert_resource(AppState{});
  const auto channels = HandTrackingChannels::create(true, HandDetectorSettings{}, true);
  app.insert_resource(channels);
  app.add_plugins(PassthroughHandTrackingPlugin{});
  auto workers = kx::passthrough::start_passthrough_workers<PictureVision>(std::nullopt, std::nullopt, channels, true);
  ASSERT_TRUE(workers);

  auto labels = [&] {
    std::size_t n = 0;
    for (Entity e : app.world().entities()) n += app.world().has<HandTrackingLoadingOverlay>(e) ? 1 : 0;
    return n;
  };
  // While the detector is being built: one label.
  app.update();
  app.update();
  EXPECT_EQ(labels(), 1u);
  PictureVision::release_build();
  EXPECT_TRUE(frames_until(app, [&] { return labels() == 0; }));
  EXPECT_TRUE(channels.ready->load());
  for (int i = 0; i < 5; ++i) app.update();
  EXPECT_EQ(labels(), 0u);
  EXPECT_TRUE(app.world().resource<PassthroughHandTrackingResource>().hands.empty());
  workers->join();
}

}  // namespace
}  // namespace tarvel::plugins
