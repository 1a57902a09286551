// Core records: text forms, the image record, the newest-value slot and the
// device order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "camera_capture/camera.hpp"
#include "camera_capture/core.hpp"
#include "camera_capture/mat.hpp"
#include "camera_capture/newest_slot.hpp"

namespace {

using namespace kx::camera_capture;
using namespace std::chrono_literals;

TEST(FourCC, TextForms) {
  EXPECT_EQ(kNV12.code, 0x3231564Eu);
  EXPECT_EQ(FourCC{0x3231564E}.to_string(), "FourCC(NV12)");
  EXPECT_EQ(kMJPG.to_string(), "FourCC(MJPG)");
  // 0xFF is no UTF-8: replaced by U+FFFD.
  EXPECT_EQ(FourCC{0x41FF4241}.to_string(), "FourCC(AB\xEF\xBF\xBD" "A)");
  EXPECT_EQ(PixelFormat::of(kYUYV).to_string(), "Known(FourCC(YUYV))");
  EXPECT_EQ(PixelFormat::unknown().to_string(), "Unknown(0)");
  EXPECT_EQ(PixelFormat::unknown().code(), 0u);
  EXPECT_EQ(PixelFormat::of(kBGRA).code(), kBGRA.code);
  EXPECT_NE(PixelFormat::of(kBGRA), PixelFormat::of(kRGBA));
  EXPECT_NE(PixelFormat::unknown(), PixelFormat::of(FourCC{0}));
}

TEST(CameraError, TextForms) {
  struct Case {
    CameraError error;
    const char* text;
  };
  const Case cases[] = {
      {CameraError::device_disconnected("gone"), "Device disconnected: gone"},
      {CameraError::bandwidth_exceeded("lower the rate"), "USB Bandwidth exceeded. Suggested action: lower the rate"},
      {CameraError::device_busy(), "Device busy: Exclusive access required"},
      {CameraError::frame_dropped(), "Frame dropped due to ring buffer overflow"},
      {CameraError::format_negotiation_failed(),
       "Format negotiation failed: No hardware support for requested constraints"},
      {CameraError::simulation_backend("x"), "Simulation backend error: x"},
      {CameraError::backend("E_FAIL"), "Backend error: E_FAIL"},
      {CameraError::io("Timed out waiting for a frame"), "Timed out waiting for a frame"},
      {CameraError::from_errno(ENODEV), "No such device"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(Mat, RowsFollowTheStep) {
  Mat m;
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.rows, 0);
  EXPECT_EQ(m.step, 0u);
  m.rows = 2;
  m.cols = 3;
  m.channels = 3;
  m.step = 9;
  for (std::uint8_t i = 0; i < 18; ++i) m.data.push_back(i);
  const auto r0 = std::as_const(m).row(0);
  const auto r1 = m.row(1);
  ASSERT_EQ(r0.size(), 9u);
  ASSERT_EQ(r1.size(), 9u);
  EXPECT_EQ(r0.front(), 0);
  EXPECT_EQ(r0.back(), 8);
  EXPECT_EQ(r1.front(), 9);
  EXPECT_EQ(r1.back(), 17);

  Mat wide = m;  // rows longer than their pixels
  wide.cols = 2;
  EXPECT_EQ(wide.row(1).size(), 6u);
  EXPECT_EQ(wide.row(1).front(), 9);

  Mat no_columns;
  no_columns.rows = 4;
  no_columns.channels = 3;
  EXPECT_TRUE(no_columns.row(3).empty());
}

TEST(MatDeathTest, RowOutsideTheDataStops) {
  Mat m;
  m.rows = 2;
  m.cols = 3;
  m.channels = 3;
  m.step = 9;
  m.data.resize(17);  // one byte short of row 1
  EXPECT_EXIT((void)m.row(1), testing::ExitedWithCode(101), "outside the image data");
  EXPECT_EXIT((void)m.row(-1), testing::ExitedWithCode(101), "outside the image data");
}

TEST(NewestSlot, KeepsOnlyTheNewestAndWaitsForOne) {
  NewestSlot<int> slot;
  EXPECT_FALSE(slot.take(1ms).has_value());
  EXPECT_FALSE(slot.put(1).has_value());
  EXPECT_EQ(slot.put(2), 1);  // the unread frame comes back, replaced
  EXPECT_TRUE(slot.has_value());
  EXPECT_EQ(slot.take(1ms), 2);
  EXPECT_FALSE(slot.try_take().has_value());  // one waiting value, taken once

  // A waiting taker gets a value put from another thread.
  std::thread producer([&] { slot.put(7); });
  EXPECT_EQ(slot.take(10s), 7);
  producer.join();

  // An interruption ends the wait early without a value.
  std::atomic<bool> interrupted{false};
  std::thread stopper([&] {
    interrupted = true;
    slot.wake();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(slot.take(60s, [&] { return interrupted.load(); }).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  stopper.join();
}

TEST(Devices, SortByIdBytewiseAndStable) {
  std::vector<CameraDeviceInfo> devices = {
      {"c", "/dev/video2", "V4L2"}, {"a", "/dev/video10", "V4L2"}, {"b", "/dev/video1", "V4L2"},
      {"d", "/dev/video1", "V4L2"}, {"e", "/dev/video", "V4L2"},
  };
  sort_by_id(devices);
  std::string names;
  for (const auto& d : devices) names += d.name;
  EXPECT_EQ(names, "ebdac");  // a prefix first, equal ids keep their order
}

TEST(CameraConfig, PreferResolutionAppends) {
  const CameraConfig config = CameraConfig{}.prefer_resolution(1280, 720, 255).prefer_resolution(640, 480, 1);
  ASSERT_EQ(config.resolutions.size(), 2u);
  EXPECT_EQ(config.resolutions[0].width, 1280u);
  EXPECT_EQ(config.resolutions[1].priority, 1);
  EXPECT_TRUE(config.formats.empty());
}

}  // namespace
