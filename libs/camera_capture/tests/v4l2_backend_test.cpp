// The V4L2 back end without a camera: mode scoring, frame layouts and the
// pixel-format map as pure functions; listing, opening and streaming over
// synthetic V4L2 nodes; listing over the real system.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <chrono>
#include <thread>

#include "camera_capture/convert.hpp"
#include "camera_capture/v4l2_backend.hpp"
#include "platform/v4l2_fake.hpp"

namespace {

using namespace kx::camera_capture;
using namespace std::chrono_literals;
using kx::platform::SyntheticCamera;
using kx::platform::SyntheticVideoDevices;

const PixelFormat kAny = PixelFormat::of(kYUYV);

TEST(Scoring, ExactSizeWinsElseTheNearest) {
  const CameraConfig config = CameraConfig{}.prefer_resolution(1280, 720, 255);
  EXPECT_EQ(score_mode(config, kAny, 1280, 720), 2550);
  EXPECT_EQ(score_mode(config, kAny, 640, 480), -880);
  EXPECT_EQ(score_mode(config, kAny, 1920, 1080), -1000);

  std::vector<ModeCandidate> types = {{kAny, 640, 480}, {kAny, 1920, 1080}, {kAny, 1280, 720}};
  EXPECT_EQ(choose_mode(config, types), 2u);
  types.pop_back();
  EXPECT_EQ(choose_mode(config, types), 0u);  // 880 away beats 1000 away

  // Equal scores: the lower index. No preferences: the first type.
  EXPECT_EQ(choose_mode(config, {{kAny, 1280, 700}, {kAny, 1260, 720}}), 0u);
  EXPECT_EQ(choose_mode(CameraConfig{}, types), 0u);
  EXPECT_EQ(choose_mode(config, {}), std::nullopt);

  // A matching format adds its priority × 10 to the same resolution part.
  CameraConfig both = config;
  both.formats.push_back({PixelFormat::of(kMJPG), 20});
  EXPECT_EQ(score_mode(both, PixelFormat::of(kMJPG), 1280, 720), 2750);
  EXPECT_EQ(score_mode(both, PixelFormat::of(kMJPG), 640, 480), 200 - 880);
  EXPECT_EQ(choose_mode(both, {{kAny, 1280, 720}, {PixelFormat::of(kMJPG), 1280, 720}}), 1u);
  // Priority 0 on an exact size counts as no exact size.
  EXPECT_EQ(score_mode(CameraConfig{}.prefer_resolution(640, 480, 0), kAny, 640, 480), 0);
  EXPECT_EQ(score_mode(CameraConfig{}.prefer_resolution(640, 480, 0), kAny, 650, 480), -10);
}

TEST(FrameLayout, PerFormat) {
  struct Case {
    PixelFormat format;
    std::uint32_t w, h, stride;
    std::size_t size;
  };
  const Case cases[] = {
      {PixelFormat::of(kBGRA), 10, 4, 40, 160},  {PixelFormat::of(kRGB3), 10, 4, 30, 120},
      {PixelFormat::of(kYUYV), 10, 4, 20, 80},   {PixelFormat::of(FourCC::of("BA81")), 10, 4, 10, 40},
      {PixelFormat::of(kNV12), 10, 3, 10, 50},   {PixelFormat::of(kYV12), 10, 4, 10, 60},
      {PixelFormat::of(kMJPG), 11, 4, 5, 20},    {PixelFormat::of(FourCC::of("GREY")), 10, 4, 0, 0},
      {PixelFormat::unknown(), 10, 4, 0, 0},
  };
  for (const Case& c : cases) {
    const FrameLayout layout = frame_layout(c.format, c.w, c.h);
    EXPECT_EQ(layout.stride, c.stride) << c.format.to_string();
    EXPECT_EQ(layout.frame_size, c.size) << c.format.to_string();
  }
}

TEST(PixelFormatMap, V4l2Codes) {
  EXPECT_EQ(pixel_format_from_v4l2(V4L2_PIX_FMT_NV12), PixelFormat::of(kNV12));
  EXPECT_EQ(pixel_format_from_v4l2(V4L2_PIX_FMT_JPEG), PixelFormat::of(kMJPG));
  EXPECT_EQ(pixel_format_from_v4l2(V4L2_PIX_FMT_RGB24), PixelFormat::of(kRGB3));
  EXPECT_EQ(pixel_format_from_v4l2(V4L2_PIX_FMT_XBGR32), PixelFormat::of(kBGRA));  // blue first in memory
  EXPECT_EQ(pixel_format_from_v4l2(V4L2_PIX_FMT_RGBA32), PixelFormat::of(kRGBA));
  EXPECT_EQ(pixel_format_from_v4l2(V4L2_PIX_FMT_GREY), PixelFormat::unknown());
  EXPECT_EQ(frames_per_second(1, 30), 30u);
  EXPECT_EQ(frames_per_second(1001, 30000), 29u);
  EXPECT_EQ(frames_per_second(0, 30), 30u);
  EXPECT_EQ(frames_per_second(0, 0), 30u);
}

SyntheticCamera camera(const std::string& path, const std::string& card,
                       std::vector<kx::platform::SyntheticMode> modes) {
  SyntheticCamera c;
  c.path = path;
  c.card = card;
  c.modes = std::move(modes);
  return c;
}

TEST(V4l2Backend, ListsNamedCaptureNodesOnly) {
  SyntheticCamera meta = camera("/dev/video1", "Integrated Camera", {{V4L2_PIX_FMT_YUYV, 640, 480}});
  meta.captures = false;
  auto devices = std::make_shared<SyntheticVideoDevices>(std::vector<SyntheticCamera>{
      camera("/dev/video0", "Integrated Camera", {{V4L2_PIX_FMT_YUYV, 640, 480}}), meta,
      camera("/dev/video2", "", {{V4L2_PIX_FMT_YUYV, 640, 480}}),
      camera("/dev/video3", "USB2.0 HD UVC WebCam", {{V4L2_PIX_FMT_MJPEG, 1280, 720}})});
  V4l2Backend backend(devices);
  const auto listed = backend.list_devices();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, "Integrated Camera");
  EXPECT_EQ((*listed)[0].id, "/dev/video0");
  EXPECT_EQ((*listed)[0].backend, "V4L2");
  EXPECT_EQ((*listed)[1].id, "/dev/video3");
  EXPECT_EQ(devices->open_count(), 0);

  auto none = std::make_shared<SyntheticVideoDevices>(std::vector<SyntheticCamera>{});
  EXPECT_TRUE(V4l2Backend(none).list_devices()->empty());
}

TEST(V4l2Backend, ListsTheSystemsCamerasWithoutFailing) {
  // CI has no camera: an empty list, no error.
  const auto listed = V4l2Backend().list_devices();
  ASSERT_TRUE(listed);
  for (const CameraDeviceInfo& d : *listed) EXPECT_FALSE(d.name.empty());
}

TEST(V4l2Backend, OpenRefusals) {
  SyntheticCamera meta = camera("/dev/video1", "meta", {{V4L2_PIX_FMT_YUYV, 640, 480}});
  meta.captures = false;
  auto devices = std::make_shared<SyntheticVideoDevices>(
      std::vector<SyntheticCamera>{camera("/dev/video0", "no modes", {}), meta});
  V4l2Backend backend(devices);
  auto missing = backend.open("/dev/video9", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "No such file or directory");
  auto empty = backend.open("/dev/video0", {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, CameraError::Kind::FormatNegotiationFailed);
  auto not_capture = backend.open("/dev/video1", {});
  ASSERT_FALSE(not_capture);
  EXPECT_EQ(not_capture.error().to_string(), "No video stream found");
  EXPECT_EQ(devices->open_count(), 0);
}

// Reads until a frame comes, with a generous bound.
tl::expected<Frame, CameraError> next(CameraStream& stream) { return stream.next_frame(5000ms); }

TEST(V4l2Backend, PicksTheBestModeAndCopiesPaddedRowsInOrder) {
  SyntheticCamera cam = camera("/dev/video0", "cam",
                               {{V4L2_PIX_FMT_YUYV, 640, 480}, {V4L2_PIX_FMT_NV12, 4, 3}, {V4L2_PIX_FMT_YUYV, 1920, 1080}});
  cam.row_padding = 3;
  auto devices = std::make_shared<SyntheticVideoDevices>(std::vector<SyntheticCamera>{cam});
  V4l2Backend backend(devices);
  auto opened = backend.open("/dev/video0", CameraConfig{}.prefer_resolution(4, 3, 255));
  ASSERT_TRUE(opened) << opened.error().to_string();
  CameraStream& stream = *opened->stream;
  ASSERT_TRUE(stream.start());
  auto frame = next(stream);
  ASSERT_TRUE(frame) << frame.error().to_string();
  EXPECT_EQ(frame->format, PixelFormat::of(kNV12));
  EXPECT_EQ(frame->width, 4u);
  EXPECT_EQ(frame->height, 3u);
  // Height 3: 5 rows of 4 bytes, in memory order, without the padding.
  ASSERT_EQ(frame->data.size(), 20u);
  // Byte (row, column) of a synthetic frame is the frame's first byte plus
  // 3 × row + column.
  for (std::uint32_t row = 0; row < 5; ++row) {
    for (std::uint32_t col = 0; col < 4; ++col) {
      EXPECT_EQ(frame->data[row * 4 + col], static_cast<std::uint8_t>(frame->data[0] + 3 * row + col))
          << row << "," << col;
    }
  }
  ASSERT_TRUE(stream.stop());
  opened->stream.reset();
  EXPECT_EQ(devices->open_count(), 0);
  EXPECT_EQ(devices->mapped_count(), 0);
}

TEST(V4l2Backend, KeepsOnlyTheNewestFrame) {
  SyntheticCamera cam = camera("/dev/video0", "cam", {{V4L2_PIX_FMT_YUYV, 2, 2}});
  cam.frame_period = 20ms;
  auto devices = std::make_shared<SyntheticVideoDevices>(std::vector<SyntheticCamera>{cam});
  V4l2Backend backend(devices);
  auto opened = backend.open("/dev/video0", {});
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->stream->start());
  // Once the third frame was dequeued, the second was already in the slot
  // and had replaced the first.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (devices->frames_delivered() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_GE(devices->frames_delivered(), 3u);
  auto frame = next(*opened->stream);
  ASSERT_TRUE(frame);
  EXPECT_NE(frame->data[0], SyntheticVideoDevices::raw_byte(0, 0, 0));
}

TEST(V4l2Backend, MjpegFramesCarryExactlyTheBytesUsed) {
  SyntheticCamera cam = camera("/dev/video0", "cam", {{V4L2_PIX_FMT_MJPEG, 16, 8}});
  cam.payload = [](std::uint32_t) {
    std::vector<std::uint8_t> bgr(16 * 8 * 3, 0);
    for (std::size_t n = 0; n < 16 * 8; ++n) bgr[3 * n + 2] = 255;  // red
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, bgr.data(), 16, 48, 8, TJPF_BGR, &out, &size, TJSAMP_444, 95, 0);
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
  };
  const std::size_t jpeg_size = cam.payload(0).size();
  auto devices = std::make_shared<SyntheticVideoDevices>(std::vector<SyntheticCamera>{cam});
  V4l2Backend backend(devices);
  auto opened = backend.open("/dev/video0", {});
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->stream->start());
  auto frame = next(*opened->stream);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->format, PixelFormat::of(kMJPG));
  EXPECT_EQ(frame->data.size(), jpeg_size);  // not the whole 64 KiB buffer
  FrameConverter converter;
  Mat image;
  ASSERT_TRUE(converter.convert(frame->format.code(), frame->data, frame->width, frame->height, image));
  EXPECT_NEAR(image.row(7)[3 * 15 + 2], 255, 3);
  EXPECT_NEAR(image.row(7)[3 * 15 + 0], 0, 3);
}

TEST(V4l2Backend, Rgb3ArrivesRedFirstAndConvertsToBgr) {
  auto devices = std::make_shared<SyntheticVideoDevices>(
      std::vector<SyntheticCamera>{camera("/dev/video0", "cam", {{V4L2_PIX_FMT_RGB24, 2, 1}})});
  V4l2Backend backend(devices);
  auto opened = backend.open("/dev/video0", {});
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->stream->start());
  auto frame = next(*opened->stream);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->format, PixelFormat::of(kRGB3));
  ASSERT_EQ(frame->data.size(), 6u);
  FrameConverter converter;
  Mat image;
  ASSERT_TRUE(converter.convert(frame->format.code(), frame->data, 2, 1, image));
  EXPECT_EQ(image.data[0], frame->data[2]);  // blue from the third byte
  EXPECT_EQ(image.data[2], frame->data[0]);  // red from the first
}

TEST(V4l2Backend, SilentAndUnpluggedCamerasFailInsteadOfWaitingForever) {
  SyntheticCamera silent = camera("/dev/video0", "silent", {{V4L2_PIX_FMT_YUYV, 2, 2}});
  silent.silent = true;
  SyntheticCamera unplugged = camera("/dev/video1", "unplugged", {{V4L2_PIX_FMT_YUYV, 2, 2}});
  unplugged.disconnect_after_frames = 1;
  auto devices = std::make_shared<SyntheticVideoDevices>(std::vector<SyntheticCamera>{silent, unplugged});
  V4l2Backend backend(devices);

  auto quiet = backend.open("/dev/video0", {});
  ASSERT_TRUE(quiet);
  ASSERT_TRUE(quiet->stream->start());
  auto none = quiet->stream->next_frame(50ms);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "Timed out waiting for a frame");

  auto gone = backend.open("/dev/video1", {});
  ASSERT_TRUE(gone);
  ASSERT_TRUE(gone->stream->start());
  ASSERT_TRUE(next(*gone->stream));
  auto after = next(*gone->stream);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().to_string(), "Device disconnected: No such device");
}

}  // namespace
