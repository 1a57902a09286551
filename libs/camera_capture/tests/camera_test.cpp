// The camera handle over synthetic cameras: opening by sorted index, reads
// in every format, resolution changes, and cameras that are silent, fail or
// cannot open.
#include <gtest/gtest.h>

#include <array>

#include "camera_capture/camera.hpp"
#include "camera_capture/synthetic_backend.hpp"

namespace {

using namespace kx::camera_capture;
using namespace std::chrono_literals;

std::shared_ptr<SyntheticBackend> backend_of(std::vector<SyntheticDevice> devices) {
  return std::make_shared<SyntheticBackend>(std::move(devices));
}

SyntheticDevice device(std::string id, FourCC format = kNV12,
                       std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{64, 48}}) {
  SyntheticDevice d;
  d.name = "cam " + id;
  d.id = std::move(id);
  d.format = format;
  d.sizes = std::move(sizes);
  return d;
}

std::array<int, 3> pixel(const Mat& m, int x, int y) {
  const auto row = m.row(y);
  return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

// Short waits where a test waits for a time-out on purpose.
constexpr CameraOptions kQuick{std::chrono::milliseconds(100), std::chrono::milliseconds(200)};

TEST(Camera, IndexCountsInIdOrder) {
  auto backend = backend_of({device("c", kNV12, {{30, 10}}), device("a", kNV12, {{10, 10}}),
                             device("b", kNV12, {{20, 10}})});
  auto camera = Camera::open(0, backend);
  ASSERT_TRUE(camera) << camera.error();
  Mat image;
  ASSERT_EQ(camera->read_frame(image), true);
  EXPECT_EQ(image.cols, 10);  // "a"

  auto beyond = Camera::open(3, backend);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), "Camera index 3 out of range. Found 3 devices.");
  auto none = Camera::open(0, backend_of({}));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Camera index 0 out of range. Found 0 devices.");

  backend->fail_listing(true);
  auto unlisted = Camera::open(0, backend);
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error(), "Failed to list devices: Simulation backend error: listing failed");
}

TEST(Camera, ReadsEveryFormatAsBgr) {
  // Left half white, right half black; JPEG within its loss.
  for (const FourCC format : {kNV12, kYUYV, kBGRA, kRGBA, kRGB3, kMJPG}) {
    SCOPED_TRACE(format.to_string());
    auto backend = backend_of({device("cam", format, {{64, 48}})});
    auto camera = Camera::open(0, backend);
    ASSERT_TRUE(camera);
    Mat image;
    for (int read = 0; read < 3; ++read) {
      auto got = camera->read_frame(image);
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE(*got);
    }
    EXPECT_EQ(image.rows, 48);
    EXPECT_EQ(image.cols, 64);
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(image.step, 192u);
    ASSERT_EQ(image.data.size(), 64u * 48 * 3);
    const int tolerance = format == kMJPG ? 4 : 0;
    for (const int channel : pixel(image, 2, 2)) EXPECT_NEAR(channel, 255, tolerance);
    for (const int channel : pixel(image, 61, 45)) EXPECT_NEAR(channel, 0, tolerance);
  }
}

TEST(Camera, ResolutionChangeReopensAndTheImageFollows) {
  auto backend = backend_of({device("cam", kYUYV, {{64, 48}, {128, 72}, {32, 24}})});
  auto camera = Camera::open(0, backend);
  ASSERT_TRUE(camera);
  Mat image;
  ASSERT_TRUE(camera->read_frame(image));
  EXPECT_EQ(image.cols, 64);  // no preference: the first size
  const std::uint8_t* buffer = image.data.data();
  ASSERT_TRUE(camera->read_frame(image));
  EXPECT_EQ(image.data.data(), buffer);  // same size, same buffer

  ASSERT_TRUE(camera->set_resolution(128, 72));
  ASSERT_TRUE(camera->read_frame(image));
  EXPECT_EQ(image.cols, 128);
  EXPECT_EQ(image.rows, 72);
  ASSERT_TRUE(camera->set_resolution(30, 20));  // the nearest size
  ASSERT_TRUE(camera->read_frame(image));
  EXPECT_EQ(image.cols, 32);
  EXPECT_EQ(backend->open_streams(), 1);
}

TEST(Camera, SilentCameraTimesOutAndStaysUsable) {
  SyntheticDevice silent = device("cam");
  silent.behaviour = SyntheticBehaviour::Silent;
  auto camera = Camera::open(0, backend_of({silent}), kQuick);
  ASSERT_TRUE(camera);
  Mat image;
  for (int i = 0; i < 2; ++i) {
    auto got = camera->read_frame(image);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Timed out waiting for a frame");
  }
  EXPECT_TRUE(camera->set_resolution(64, 48));
}

TEST(Camera, FailingCameras) {
  SyntheticDevice failing = device("a");
  failing.behaviour = SyntheticBehaviour::FailRead;
  SyntheticDevice unplugged = device("b");
  unplugged.behaviour = SyntheticBehaviour::Disconnect;
  unplugged.frames_before_failure = 2;
  auto backend = backend_of({failing, unplugged});
  Mat image;

  auto a = Camera::open(0, backend);
  ASSERT_TRUE(a);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(a->read_frame(image).error(), "Simulation backend error: read failed");

  auto b = Camera::open(1, backend);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->read_frame(image));
  EXPECT_TRUE(b->read_frame(image));
  EXPECT_EQ(b->read_frame(image).error(), "Device disconnected: synthetic camera unplugged");
  EXPECT_EQ(b->read_frame(image).error(), "Device disconnected: synthetic camera unplugged");
}

TEST(Camera, DeviceThatCannotOpenRetriesThroughSetResolution) {
  SyntheticDevice refusing = device("cam");
  refusing.behaviour = SyntheticBehaviour::FailOpen;
  auto backend = backend_of({refusing});
  testing::internal::CaptureStderr();
  auto camera = Camera::open(0, backend);
  ASSERT_TRUE(camera);
  Mat image;
  EXPECT_EQ(camera->read_frame(image).error(), "Camera not opened");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Initial open failed: Simulation backend error: open refused\n");
  EXPECT_EQ(camera->set_resolution(64, 48).error(),
            "Failed to set resolution: Failed to set resolution: Simulation backend error: open refused");
  EXPECT_EQ(camera->read_frame(image).error(), "Camera not opened");

  backend->set_behaviour("cam", SyntheticBehaviour::Normal);
  ASSERT_TRUE(camera->set_resolution(64, 48));
  EXPECT_TRUE(camera->read_frame(image));
  EXPECT_EQ(image.cols, 64);
}

TEST(Camera, FailedFirstStartKeepsRequestsAndAnswersInStep) {
  SyntheticDevice refusing = device("cam");
  refusing.behaviour = SyntheticBehaviour::FailStart;
  auto backend = backend_of({refusing});
  auto camera = Camera::open(0, backend);
  ASSERT_TRUE(camera);
  Mat image;
  EXPECT_EQ(camera->read_frame(image).error(), "Stream start failed: Simulation backend error: start refused");
  EXPECT_EQ(camera->read_frame(image).error(), "Camera not opened");
  EXPECT_EQ(camera->set_resolution(64, 48).error(),
            "Failed to set resolution: Restart failed: Simulation backend error: start refused");
  EXPECT_EQ(backend->open_streams(), 0);  // the refused streams were dropped

  backend->set_behaviour("cam", SyntheticBehaviour::Normal);
  ASSERT_TRUE(camera->set_resolution(64, 48));
  EXPECT_TRUE(camera->read_frame(image));
}

TEST(Camera, DroppingStopsAndEndsTheWorker) {
  auto backend = backend_of({device("cam")});
  {
    auto camera = Camera::open(0, backend);
    ASSERT_TRUE(camera);
    Mat image;
    ASSERT_TRUE(camera->read_frame(image));
    EXPECT_EQ(backend->running_streams(), 1);
  }
  // The worker has ended by the time the handle is gone.
  EXPECT_EQ(backend->running_streams(), 0);
  EXPECT_EQ(backend->open_streams(), 0);

  // A handle whose worker never started (nothing read) drops as quickly.
  { auto camera = Camera::open(0, backend); }
  EXPECT_EQ(backend->open_streams(), 0);
}

TEST(Camera, ThirdCameraIsServedOnceAnotherIsDropped) {
  auto backend = backend_of({device("a"), device("b"), device("c")});
  auto first = Camera::open(0, backend);
  auto second = Camera::open(1, backend);
  auto third = Camera::open(2, backend, kQuick);
  ASSERT_TRUE(first && second && third);
  Mat image;
  ASSERT_TRUE(first->read_frame(image));
  ASSERT_TRUE(second->read_frame(image));
  // Both runtime threads are taken: nobody answers the third in time.
  EXPECT_EQ(third->read_frame(image).error(), "Timed out waiting for the background worker");

  first = tl::unexpected(std::string("dropped"));
  // The worker now answers the read given up on; that late frame must not
  // be taken for the answer to the next request. (Short waits here may
  // still run out on a busy machine: retried.)
  tl::expected<void, std::string> set = tl::unexpected(std::string());
  for (int attempt = 0; attempt < 50 && !set; ++attempt) {
    set = third->set_resolution(64, 48);
    if (!set) {
      ASSERT_EQ(set.error(), "Timed out waiting for the background worker");
    }
  }
  ASSERT_TRUE(set);
  tl::expected<bool, std::string> got = tl::unexpected(std::string());
  for (int attempt = 0; attempt < 50 && !got; ++attempt) got = third->read_frame(image);
  ASSERT_TRUE(got) << got.error();
}

}  // namespace
