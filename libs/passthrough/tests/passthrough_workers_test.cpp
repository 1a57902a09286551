// The camera and detector threads over a synthetic camera (through the
// camera library's handle) and a scripted detector.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/log.hpp"
#include "base/wait_until.hpp"
#include "camera_capture/camera.hpp"
#include "camera_capture/synthetic_backend.hpp"
#include "passthrough/passthrough_workers.hpp"

namespace {

using namespace kx::passthrough;
using namespace std::chrono_literals;

namespace cc = kx::camera_capture;
using kx::wait_until;

constexpr auto kPatience = 10s;

struct FakeHand {
  std::uint8_t first_byte = 0;  // of the frame it was found in
};

// The hand camera and detector, scripted.
struct TestVision {
  using Hand = FakeHand;
  struct Camera {
    cc::Camera camera;
    std::uint32_t index = 0;
    std::uint32_t width = 64;
    std::uint32_t height = 48;
  };
  struct Detector {
    DetectorThresholds thresholds;
  };

  static inline std::shared_ptr<cc::SyntheticBackend> backend;
  static inline std::atomic<bool> fail_build{false};
  static inline std::atomic<bool> throw_build{false};
  static inline std::atomic<bool> fail_detection{false};
  static inline std::atomic<int> reads{0};
  static inline std::mutex mutex;
  static inline std::vector<DetectorThresholds> thresholds;  // guarded by mutex: built, then each update

  static tl::expected<Camera, std::string> open_hand_camera(const std::string& device,
                                                            std::shared_ptr<const std::atomic<bool>> /*stop*/) {
    const std::uint32_t index = device == "usb" ? 0 : static_cast<std::uint32_t>(std::stoul(device));
    auto camera = cc::Camera::open(index, backend);
    if (!camera) return tl::unexpected("no camera opened for device " + device);
    return Camera{std::move(*camera), index};
  }
  static tl::expected<bool, std::string> read_frame(Camera& c, cc::Mat& m) {
    ++reads;
    return c.camera.read_frame(m);
  }
  static void adjust_brightness(cc::Mat& m, float scale, float bias) {
    for (std::uint8_t& b : m.data) b = static_cast<std::uint8_t>(std::clamp(std::round(b * scale + bias), 0.0f, 255.0f));
  }
  static std::vector<std::uint8_t> bgr_to_rgba(const cc::Mat& m) {
    std::vector<std::uint8_t> out;
    for (std::size_t n = 0; n + 2 < m.data.size(); n += 3) out.insert(out.end(), {m.data[n + 2], m.data[n + 1], m.data[n], 255});
    return out;
  }
  static void copy_frame(cc::Mat& dst, const cc::Mat& src) { dst = src; }
  static tl::expected<Detector, std::string> new_hand_detector(const DetectorThresholds& t) {
    if (fail_build) return tl::unexpected(std::string("weights missing"));
    if (throw_build) throw std::runtime_error("pack unreadable");
    std::lock_guard lock(mutex);
    thresholds.push_back(t);
    return Detector{t};
  }
  static tl::expected<std::vector<Hand>, std::string> detect_hands(Detector&, const cc::Mat& frame) {
    if (fail_detection) return tl::unexpected(std::string("network failed"));
    return std::vector<Hand>{FakeHand{frame.data[0]}};
  }
  static void update_detector(Detector& d, const DetectorThresholds& t) {
    d.thresholds = t;
    std::lock_guard lock(mutex);
    thresholds.push_back(t);
  }
};

using Channels = PassthroughHandTrackingChannels<FakeHand>;

class PassthroughWorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cc::SyntheticDevice cam;
    cam.format = cc::kNV12;
    cam.sizes = {{64, 48}};
    cam.frame_period = 5ms;
    TestVision::backend = std::make_shared<cc::SyntheticBackend>(std::vector{cam});
    TestVision::fail_build = false;
    TestVision::throw_build = false;
    TestVision::fail_detection = false;
    TestVision::thresholds.clear();
    kx::log::set_filter(kx::log::Filter::parse("info"));
    kx::log::set_formatter([](kx::log::Level, std::string_view target, std::string_view message, std::string& out) {
      out = std::string(target) + ": " + std::string(message);
    });
    kx::log::set_sink([this](std::string_view line) {
      std::lock_guard lock(log_mutex_);
      log_.emplace_back(line);
    });
  }
  void TearDown() override { kx::log::set_sink([](std::string_view) {}); }

  bool logged(const std::string& line) {
    return wait_until([&] {
      std::lock_guard lock(log_mutex_);
      for (const std::string& l : log_) {
        if (l.rfind(line, 0) == 0) return true;
      }
      return false;
    }, kPatience);
  }

  static std::optional<PassthroughFrame> take_image(PassthroughWorkers& w) {
    std::optional<PassthroughFrame> frame;
    w.image()->with([&](std::optional<PassthroughFrame>& slot) { frame = std::exchange(slot, std::nullopt); });
    return frame;
  }
  static std::optional<PassthroughFrame> wait_image(PassthroughWorkers& w) {
    std::optional<PassthroughFrame> frame;
    wait_until([&] { return (frame = take_image(w)).has_value(); }, kPatience);
    return frame;
  }
  static HandDetectionResults<FakeHand> results(const Channels& c) {
    HandDetectionResults<FakeHand> copy;
    c.results->with([&](HandDetectionResults<FakeHand>& r) { copy = r; });
    return copy;
  }

  std::mutex log_mutex_;
  std::vector<std::string> log_;  // guarded by log_mutex_
};

std::array<std::uint8_t, 4> rgba_at(const PassthroughFrame& f, std::uint32_t x, std::uint32_t y) {
  const std::size_t n = 4 * (static_cast<std::size_t>(y) * f.width + x);
  return {f.rgba[n], f.rgba[n + 1], f.rgba[n + 2], f.rgba[n + 3]};
}

TEST_F(PassthroughWorkersTest, WithoutHandTrackingTheCameraFillsTheImageOnly) {
  Channels channels = Channels::create(true, HandDetectorSettings::from(0.65, 2, 0.65, 0.5f, 0.0f), false);
  auto workers = start_passthrough_workers<TestVision>(std::nullopt, std::nullopt, channels, false);
  ASSERT_TRUE(workers);
  EXPECT_TRUE(channels.ready->load());
  EXPECT_FALSE(workers->has_detector_thread());
  EXPECT_TRUE(logged("tarvel::plugins::passthrough: Passthrough camera stream opened on index 0 (64x48)"));

  const auto frame = wait_image(*workers);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 64u);
  EXPECT_EQ(frame->height, 48u);
  ASSERT_EQ(frame->rgba.size(), 64u * 48 * 4);
  EXPECT_EQ(rgba_at(*frame, 2, 2), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));  // brightness not applied
  EXPECT_EQ(rgba_at(*frame, 61, 45), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
  EXPECT_TRUE(results(channels).hands.empty());
  std::lock_guard lock(TestVision::mutex);
  EXPECT_TRUE(TestVision::thresholds.empty());
}

TEST_F(PassthroughWorkersTest, DetectorRunsOnBrightenedFramesAndFollowsSettings) {
  Channels channels = Channels::create(true, HandDetectorSettings::from(0.65, 0, 0.6, 0.5f, 0.0f), true);
  auto workers = start_passthrough_workers<TestVision>(std::nullopt, 0u, channels, true);
  ASSERT_TRUE(workers);
  EXPECT_TRUE(workers->has_detector_thread());
  ASSERT_TRUE(wait_until([&] { return channels.ready->load(); }, kPatience));
  EXPECT_TRUE(logged("tarvel::plugins::passthrough_hand_tracking: Passthrough hand detector ready"));

  // Brightness applied once, to the shown image and the detector's input alike.
  const auto frame = wait_image(*workers);
  ASSERT_TRUE(frame);
  EXPECT_EQ(rgba_at(*frame, 2, 2), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
  ASSERT_TRUE(wait_until([&] { return !results(channels).hands.empty(); }, kPatience));
  const auto found = results(channels);
  EXPECT_EQ(found.hands[0].first_byte, 128);
  EXPECT_EQ(found.frame_width, 64u);
  EXPECT_EQ(found.frame_height, 48u);
  {
    std::lock_guard lock(TestVision::mutex);
    ASSERT_EQ(TestVision::thresholds.size(), 1u);
    EXPECT_EQ(TestVision::thresholds[0].palm_score_threshold, 0.65);
    EXPECT_EQ(TestVision::thresholds[0].max_hands, 1u);
    EXPECT_EQ(TestVision::thresholds[0].landmark_presence_threshold, 0.6);
    EXPECT_EQ(TestVision::thresholds[0].brightness_scale, 1.0f);
  }

  // A change of the bias alone rewrites the same thresholds; a threshold
  // change reaches the live detector.
  channels.settings->with([](HandDetectorSettings& s) { s.brightness_bias = 1.0f; });
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(TestVision::mutex);
    return TestVision::thresholds.size() == 2;
  }, kPatience));
  channels.settings->with([](HandDetectorSettings& s) { s.detector_conf = 0.8; });
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(TestVision::mutex);
    return TestVision::thresholds.size() == 3;
  }, kPatience));
  std::lock_guard lock(TestVision::mutex);
  EXPECT_EQ(TestVision::thresholds[1].palm_score_threshold, 0.65);
  EXPECT_EQ(TestVision::thresholds[2].palm_score_threshold, 0.8);
}

TEST_F(PassthroughWorkersTest, DisabledDetectionEmptiesResultsWhileTheImageGoesOn) {
  Channels channels = Channels::create(true, HandDetectorSettings{}, true);
  auto workers = start_passthrough_workers<TestVision>(std::nullopt, std::nullopt, channels, true);
  ASSERT_TRUE(workers);
  ASSERT_TRUE(wait_until([&] { return !results(channels).hands.empty(); }, kPatience));
  channels.enabled->store(false);
  ASSERT_TRUE(wait_until([&] {
    const auto r = results(channels);
    return r.hands.empty() && r.frame_width == 0 && r.frame_height == 0;
  }, kPatience));
  ASSERT_TRUE(wait_image(*workers));
  ASSERT_TRUE(wait_image(*workers));
  EXPECT_TRUE(results(channels).hands.empty());
}

TEST_F(PassthroughWorkersTest, FailedDetectionKeepsThePreviousHands) {
  Channels channels = Channels::create(true, HandDetectorSettings{}, true);
  auto workers = start_passthrough_workers<TestVision>(std::nullopt, std::nullopt, channels, true);
  ASSERT_TRUE(workers);
  ASSERT_TRUE(wait_until([&] { return !results(channels).hands.empty(); }, kPatience));
  TestVision::fail_detection = true;
  EXPECT_TRUE(logged("tarvel::plugins::passthrough_hand_tracking: Passthrough hand detection failed: network failed"));
  EXPECT_EQ(results(channels).hands.size(), 1u);
}

TEST_F(PassthroughWorkersTest, DetectorThatCannotBeBuiltEndsButTheCameraGoesOn) {
  TestVision::fail_build = true;
  Channels channels = Channels::create(true, HandDetectorSettings{}, true);
  auto workers = start_passthrough_workers<TestVision>(std::nullopt, std::nullopt, channels, true);
  ASSERT_TRUE(workers);
  EXPECT_TRUE(logged(
      "tarvel::plugins::passthrough_hand_tracking: Passthrough hand tracking: failed to init detector: weights missing"));
  // Readiness is set once the detector's thread has ended, after its log line.
  EXPECT_TRUE(wait_until([&] { return channels.ready->load(); }, kPatience));
  ASSERT_TRUE(wait_image(*workers));
  ASSERT_TRUE(wait_image(*workers));
  EXPECT_TRUE(results(channels).hands.empty());
}

TEST_F(PassthroughWorkersTest, DetectorThatThrowsWhileBuiltCountsAsLoaded) {
  TestVision::throw_build = true;
  Channels channels = Channels::create(true, HandDetectorSettings{}, true);
  auto workers = start_passthrough_workers<TestVision>(std::nullopt, std::nullopt, channels, true);
  ASSERT_TRUE(workers);
  EXPECT_TRUE(logged("tarvel::plugins::passthrough: passthrough-hand-detect ended: pack unreadable"));
  EXPECT_TRUE(wait_until([&] { return channels.ready->load(); }, kPatience));
  ASSERT_TRUE(wait_image(*workers));
  EXPECT_TRUE(results(channels).hands.empty());
}

TEST_F(PassthroughWorkersTest, CameraThatCannotBeOpenedEndsItsThread) {
  Channels channels = Channels::create(true, HandDetectorSettings{}, false);
  auto workers = start_passthrough_workers<TestVision>(std::nullopt, 7u, channels, false);
  ASSERT_TRUE(workers);  // the thread started; it ends on its own
  EXPECT_TRUE(logged(
      "tarvel::plugins::passthrough: Passthrough capture thread failed to open camera for requested device 7"));
  EXPECT_TRUE(wait_until([&] { return workers->finished(); }, kPatience));
  EXPECT_FALSE(take_image(*workers));
}

TEST_F(PassthroughWorkersTest, PoisonedSlotsAreHandledAsDocumented) {
  Channels channels = Channels::create(true, HandDetectorSettings::from(0.9, 3, 0.9, 0.5f, 0.0f), true);
  EXPECT_ANY_THROW(channels.settings->with([](HandDetectorSettings&) { throw 1; }));
  auto workers = start_passthrough_workers<TestVision>(std::nullopt, std::nullopt, channels, true);
  ASSERT_TRUE(workers);
  // Settings poisoned: default thresholds, no brightness change.
  const auto frame = wait_image(*workers);
  ASSERT_TRUE(frame);
  EXPECT_EQ(rgba_at(*frame, 2, 2)[0], 255);
  ASSERT_TRUE(wait_until([&] { return !results(channels).hands.empty(); }, kPatience));
  {
    std::lock_guard lock(TestVision::mutex);
    EXPECT_EQ(TestVision::thresholds.at(0).palm_score_threshold, 0.65);
    EXPECT_EQ(TestVision::thresholds.at(0).max_hands, 2u);
  }
  // Image poisoned: new frames are dropped, the threads go on.
  EXPECT_ANY_THROW(workers->image()->with([](std::optional<PassthroughFrame>&) { throw 1; }));
  const int before = TestVision::reads.load();
  ASSERT_TRUE(wait_until([&] { return TestVision::reads.load() > before + 3; }, kPatience));
  EXPECT_FALSE(workers->finished());
}

TEST_F(PassthroughWorkersTest, StoppingDoesNotWaitAndTheOwnerJoins) {
  Channels channels = Channels::create(true, HandDetectorSettings{}, true);
  auto workers = start_passthrough_workers<TestVision>(std::nullopt, std::nullopt, channels, true);
  ASSERT_TRUE(workers);
  ASSERT_TRUE(wait_image(*workers));
  ASSERT_TRUE(wait_until([&] { return TestVision::backend->open_streams() == 1; }, kPatience));

  RetiredWorkers retired;
  retired.retire(std::move(workers));  // stop_workers: returns at once
  ASSERT_TRUE(wait_until([&] {
    retired.collect();
    return retired.size() == 0;
  }, kPatience));
  // Both threads ended, the camera handle with them, and its worker.
  EXPECT_EQ(TestVision::backend->open_streams(), 0);

  // A second set on the same channels; dropping it joins.
  auto again = start_passthrough_workers<TestVision>(std::nullopt, std::nullopt, channels, true);
  ASSERT_TRUE(again);
  ASSERT_TRUE(wait_image(*again));
  again->stop_workers();
  again->stop_workers();
  again.reset();
  EXPECT_EQ(TestVision::backend->open_streams(), 0);
}

// A hand camera whose opening waits until it is told to stop, as a camera
// that never delivers a frame would hold it.
struct StoppableVision : TestVision {
  tl::expected<Camera, std::string> open_hand_camera(const std::string& device,
                                                     std::shared_ptr<const std::atomic<bool>> stop) const {
    wait_until([&] { return stop->load(); }, kPatience);
    return tl::unexpected("no camera opened for device " + device);
  }
};

TEST_F(PassthroughWorkersTest, AnOpeningCutShortByTheStopEndsQuietly) {
  Channels channels = Channels::create(true, HandDetectorSettings{}, false);
  auto workers = start_passthrough_workers<StoppableVision>(std::nullopt, std::nullopt, channels, false);
  ASSERT_TRUE(workers);
  workers->stop_workers();
  ASSERT_TRUE(wait_until([&] { return workers->finished(); }, kPatience));
  std::lock_guard lock(log_mutex_);
  for (const std::string& line : log_) EXPECT_EQ(line.find("failed to open camera"), std::string::npos) << line;
}

}  // namespace
