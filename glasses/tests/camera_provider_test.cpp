// The camera provider over synthetic V4L2 cameras: mode choice, streaming,
// stop and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "camera/camera_provider.hpp"
#include "camera/synthetic_glasses_camera.hpp"
#include "platform/v4l2_fake.hpp"
#include "log.hpp"

namespace {

using namespace zembra::camera;
using kx::platform::LinuxVideoDevices;
using kx::platform::SyntheticCamera;
using kx::platform::SyntheticVideoDevices;
using namespace std::chrono_literals;

struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<glasses_camera_frame> frames;  // data pointers are not kept valid
  std::vector<std::vector<std::uint8_t>> bytes;

  bool wait_for(std::size_t count, std::chrono::milliseconds limit = 3s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return frames.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

void on_frame(const glasses_camera_frame* frame, void* user) {
  auto* received = static_cast<Received*>(user);
  std::lock_guard lock(received->mutex);
  received->frames.push_back(*frame);
  received->bytes.emplace_back(frame->data, frame->data + frame->size);
  received->changed.notify_all();
}

class CameraProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { zembra::xr::set_log_level(0); }
  void TearDown() override { zembra::xr::set_log_level(2); }
};

TEST_F(CameraProviderTest, CameraIdsByGlasses) {
  struct Case {
    int glasses;
    int vid;
    int pid;
  };
  for (const Case c : {Case{0x1131, 0, 0}, Case{0x1011, 0, 0}, Case{0x1104, 0x0C45, 0x636B},
                       Case{0x1151, 0x0C45, 0x636B}, Case{0x1211, 0x0C45, 0x6368}}) {
    const CameraIds* ids = camera_ids_for(c.glasses);
    EXPECT_EQ(ids ? ids->vendor_id : 0, c.vid) << c.glasses;
    EXPECT_EQ(ids ? ids->product_id : 0, c.pid) << c.glasses;
  }
  EXPECT_TRUE(is_valid_camera(0x0C45, 0x636B));
  EXPECT_TRUE(is_valid_camera(0x0C45, 0x6368));
  EXPECT_FALSE(is_valid_camera(0x0C45, 0x6369));
  EXPECT_FALSE(is_valid_camera(0x0C46, 0x6368));
}

TEST_F(CameraProviderTest, StreamsMjpegFramesAndStopsCleanly) {
  SyntheticCamera metadata = glasses_camera(0x6368, "/dev/video0");
  metadata.captures = false;
  SyntheticVideoDevices devices({glasses_camera(0x636B, "/dev/video3"), metadata, glasses_camera(0x6368, "/dev/video1")});
  // Both receivers outlive the provider, which may still deliver frames
  // until it is destroyed.
  Received received;
  Received again;
  XRCameraProviderImpl_linux provider(devices, 0x0C45, 0x6368);
  EXPECT_EQ(provider.start(nullptr, &received), -1);
  ASSERT_EQ(provider.start(on_frame, &received), 0);
  EXPECT_TRUE(provider.is_streaming());
  EXPECT_EQ(provider.start(on_frame, &received), -10);  // and the stream goes on
  ASSERT_TRUE(received.wait_for(6));
  ASSERT_EQ(provider.stop(), 0);
  EXPECT_FALSE(provider.is_streaming());
  const std::size_t after_stop = received.count();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(received.count(), after_stop);
  EXPECT_EQ(devices.open_count(), 0);
  EXPECT_EQ(devices.mapped_count(), 0);
  EXPECT_EQ(provider.stop(), -10);

  for (std::uint32_t i = 0; i < after_stop; ++i) {
    const glasses_camera_frame& f = received.frames[i];
    EXPECT_EQ(f.index, i);
    EXPECT_EQ(f.width, 1920u);
    EXPECT_EQ(f.height, 1080u);
    EXPECT_EQ(f.format, 0u);
    EXPECT_EQ(f.timestamp, static_cast<std::int64_t>(i) * 33'333'000);
    EXPECT_EQ(received.bytes[i], SyntheticVideoDevices::frame_bytes(i));
  }

  // A new start counts from 0 again.
  ASSERT_EQ(provider.start(on_frame, &again), 0);
  ASSERT_TRUE(again.wait_for(1));
  EXPECT_EQ(again.frames[0].index, 0u);
}  // destroying a streaming provider stops it

TEST_F(CameraProviderTest, RefusesWhatItCannotStream) {
  Received received;
  {
    SyntheticVideoDevices none({});
    XRCameraProviderImpl_linux provider(none, 0x0C45, 0x636B);
    EXPECT_EQ(provider.start(on_frame, &received), -2);
  }
  {
    SyntheticCamera metadata = glasses_camera(0x636B);
    metadata.captures = false;
    SyntheticVideoDevices devices({glasses_camera(0x6368, "/dev/video1"), metadata});
    XRCameraProviderImpl_linux provider(devices, 0x0C45, 0x636B);
    EXPECT_EQ(provider.start(on_frame, &received), -2);
    EXPECT_EQ(devices.open_count(), 0);
  }
  {
    // MJPEG 1920x1080 only at 60 frames per second, and 30 only at 1280x720.
    SyntheticCamera camera = glasses_camera(0x636B);
    camera.modes.pop_back();
    SyntheticVideoDevices devices({camera});
    XRCameraProviderImpl_linux provider(devices, 0x0C45, 0x636B);
    EXPECT_EQ(provider.start(on_frame, &received), -4);
    EXPECT_FALSE(provider.is_streaming());
    EXPECT_EQ(devices.open_count(), 0);
  }
  // 29.97 frames per second counts as 30, however the driver reduces the
  // interval; 25 and 60 do not.
  struct Interval {
    std::uint32_t numerator, denominator;
    int result;
  };
  for (const Interval i : {Interval{1001, 30000, 0}, Interval{100, 2997, 0}, Interval{333667, 10000000, 0},
                           Interval{2, 60, 0}, Interval{333333, 10000000, 0}, Interval{1, 25, -4},
                           Interval{1, 60, -4}, Interval{1, 29, -4}}) {
    SCOPED_TRACE(std::to_string(i.numerator) + "/" + std::to_string(i.denominator));
    SyntheticCamera camera = glasses_camera(0x636B);
    camera.modes.back().interval_numerator = i.numerator;
    camera.modes.back().interval_denominator = i.denominator;
    SyntheticVideoDevices devices({camera});
    XRCameraProviderImpl_linux provider(devices, 0x0C45, 0x636B);
    EXPECT_EQ(provider.start(on_frame, &received), i.result);
    EXPECT_EQ(provider.stop(), i.result == 0 ? 0 : -10);
    EXPECT_EQ(devices.open_count(), 0);
  }
}

TEST_F(CameraProviderTest, ReadErrorEndsFramesUntilStop) {
  SyntheticCamera camera = glasses_camera(0x636B);
  camera.fail_after_frames = 3;
  SyntheticVideoDevices devices({camera});
  Received received;  // outlives the provider
  XRCameraProviderImpl_linux provider(devices, 0x0C45, 0x636B);
  ASSERT_EQ(provider.start(on_frame, &received), 0);
  ASSERT_TRUE(received.wait_for(3));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(received.count(), 3u);
  EXPECT_TRUE(provider.is_streaming());
  EXPECT_EQ(provider.start(on_frame, &received), -10);
  EXPECT_EQ(provider.stop(), 0);
  EXPECT_EQ(devices.open_count(), 0);
}

// Waits, generously, until `done` holds.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Stopping or destroying the provider from inside its own callback: the
// frame stays readable until the callback returns, no callback follows, and
// the worker gives the device back by itself.
struct InCallback {
  XRCameraProviderImpl_linux* provider = nullptr;
  bool destroy = false;
  std::atomic<int> calls{0};
  std::atomic<int> stop_result{1};
  std::atomic<bool> frame_intact{false};
};

void stop_at_third(const glasses_camera_frame* frame, void* user) {
  auto* c = static_cast<InCallback*>(user);
  if (++c->calls != 3) return;
  if (c->destroy) {
    delete c->provider;
    c->stop_result = 0;
  } else {
    c->stop_result = c->provider->stop();
  }
  const std::vector<std::uint8_t> expected = SyntheticVideoDevices::frame_bytes(frame->index);
  c->frame_intact = frame->size == expected.size() && std::equal(expected.begin(), expected.end(), frame->data);
}

TEST_F(CameraProviderTest, StopFromInsideTheCallback) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "stop");
    SyntheticVideoDevices devices({glasses_camera(0x636B)});
    auto* provider = new XRCameraProviderImpl_linux(devices, 0x0C45, 0x636B);
    InCallback context;
    context.provider = provider;
    context.destroy = destroy;
    ASSERT_EQ(provider->start(stop_at_third, &context), 0);
    ASSERT_TRUE(eventually([&] { return context.stop_result != 1; }));
    EXPECT_EQ(context.stop_result, 0);
    ASSERT_TRUE(eventually([&] { return devices.open_count() == 0; }));
    EXPECT_TRUE(context.frame_intact);
    EXPECT_EQ(devices.mapped_count(), 0);
    EXPECT_EQ(context.calls, 3);
    if (!destroy) {
      EXPECT_FALSE(provider->is_streaming());
      EXPECT_EQ(provider->stop(), -10);
      // It can stream again after a stop from its callback.
      Received received;
      ASSERT_EQ(provider->start(on_frame, &received), 0);
      ASSERT_TRUE(received.wait_for(2));
      EXPECT_EQ(provider->stop(), 0);
      delete provider;
    }
  }
}

TEST_F(CameraProviderTest, NoCameraOnThisMachineIsReportedNotFatal) {
  // The real V4L2 system: on a machine without the glasses camera (CI) the
  // start reports that no such camera exists.
  LinuxVideoDevices system;
  Received received;  // outlives the provider
  XRCameraProviderImpl_linux provider(system, 0x0C45, 0x636B);
  const int result = provider.start(on_frame, &received);
  if (result == 0) {
    GTEST_SKIP() << "a glasses camera is attached";
  }
  EXPECT_EQ(result, -2);
  EXPECT_FALSE(provider.is_streaming());
}

}  // namespace
