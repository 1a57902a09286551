// The V4L2 layer: node listing from sysfs, mode enumeration and mmap
// streaming over synthetic cameras.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/v4l2.hpp"
#include "platform/v4l2_fake.hpp"

namespace {

using namespace kx::platform;
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() / ("kx_v4l2_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

TEST(LinuxVideoDevices, ListsNodesInNumberOrderWithUsbIds) {
  TempDir tmp;
  const fs::path sys = tmp.path() / "class";
  const fs::path usb = tmp.path() / "devices" / "usb1" / "1-2";
  write_file(usb / "idVendor", "0c45\n");
  write_file(usb / "idProduct", "636B\n");
  fs::create_directories(usb / "1-2:1.0");
  for (const char* name : {"video10", "video2", "media0", "videoX", "video"}) fs::create_directories(sys / name);
  fs::create_directory_symlink(usb / "1-2:1.0", sys / "video10" / "device");

  LinuxVideoDevices devices(sys.string(), "/dev");
  const std::vector<VideoDeviceInfo> nodes = devices.list();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].path, "/dev/video2");
  EXPECT_EQ(nodes[0].vendor_id, 0);
  EXPECT_EQ(nodes[1].path, "/dev/video10");
  EXPECT_EQ(nodes[1].vendor_id, 0x0C45);
  EXPECT_EQ(nodes[1].product_id, 0x636B);
}

TEST(LinuxVideoDevices, NoNodesIsAnEmptyList) {
  TempDir tmp;
  EXPECT_TRUE(LinuxVideoDevices((tmp.path() / "missing").string()).list().empty());
  EXPECT_TRUE(LinuxVideoDevices(tmp.path().string()).list().empty());
  EXPECT_LT(LinuxVideoDevices().open((tmp.path() / "video0").string()), 0);
}

TEST(V4l2Modes, EnumeratesFormatsSizesAndIntervalsInOrder) {
  SyntheticCamera cam;
  cam.card = "USB2.0 HD UVC WebCam";
  cam.modes = {{V4L2_PIX_FMT_YUYV, 640, 480, 1, 30}, {V4L2_PIX_FMT_YUYV, 640, 480, 1, 15},
               {V4L2_PIX_FMT_MJPEG, 1280, 720, 1, 30}, {V4L2_PIX_FMT_YUYV, 320, 240, 1, 30}};
  cam.ranges = {{.pixel_format = V4L2_PIX_FMT_NV12, .min_width = 160, .max_width = 1920, .step_width = 16,
                 .min_height = 120, .max_height = 1080, .step_height = 8}};
  SyntheticCamera meta = cam;
  meta.path = "/dev/video1";
  meta.captures = false;
  SyntheticVideoDevices devices({cam, meta});

  const int fd = devices.open("/dev/video0");
  ASSERT_GE(fd, 0);
  const auto [r, caps] = query_capabilities(devices, fd);
  ASSERT_EQ(r, 0);
  EXPECT_TRUE(caps.capture);
  EXPECT_EQ(caps.card, "USB2.0 HD UVC WebCam");

  const FrameSize wanted[] = {{1280, 720}, {1000, 500}, {1921, 1080}};
  const std::vector<FrameMode> modes = enumerate_modes(devices, fd, wanted);
  struct Expected {
    std::uint32_t format, width, height, num, den;
  };
  const std::vector<Expected> expected = {
      {V4L2_PIX_FMT_YUYV, 640, 480, 1, 30},   {V4L2_PIX_FMT_YUYV, 640, 480, 1, 15},
      {V4L2_PIX_FMT_YUYV, 320, 240, 1, 30},   {V4L2_PIX_FMT_MJPEG, 1280, 720, 1, 30},
      {V4L2_PIX_FMT_NV12, 1920, 1080, 1, 30}, {V4L2_PIX_FMT_NV12, 160, 120, 1, 30},
      {V4L2_PIX_FMT_NV12, 1280, 720, 1, 30},  // 1000 is off the 16-pixel grid, 1921 beyond it
  };
  ASSERT_EQ(modes.size(), expected.size());
  for (std::size_t i = 0; i < modes.size(); ++i) {
    EXPECT_EQ(modes[i].pixel_format, expected[i].format) << i;
    EXPECT_EQ(modes[i].width, expected[i].width) << i;
    EXPECT_EQ(modes[i].height, expected[i].height) << i;
    EXPECT_EQ(modes[i].interval_numerator, expected[i].num) << i;
    EXPECT_EQ(modes[i].interval_denominator, expected[i].den) << i;
  }
  devices.close(fd);

  const int meta_fd = devices.open("/dev/video1");
  EXPECT_FALSE(query_capabilities(devices, meta_fd).second.capture);
  devices.close(meta_fd);
}

TEST(V4l2Streaming, DeliversPaddedRawFramesAndGivesBuffersBack) {
  SyntheticCamera cam;
  cam.modes = {{V4L2_PIX_FMT_NV12, 4, 3, 1, 30}};
  cam.row_padding = 4;
  SyntheticVideoDevices devices({cam});
  const int fd = devices.open("/dev/video0");
  PixelLayout layout;
  ASSERT_EQ(set_format(devices, fd, V4L2_PIX_FMT_NV12, 4, 3, &layout), 0);
  EXPECT_EQ(layout.bytes_per_line, 8u);
  EXPECT_EQ(layout.size_image, 8u * 5u);  // 3 luma rows and 2 chroma rows

  MmapStreaming stream(devices, fd);
  ASSERT_EQ(stream.start(4), 0);
  EXPECT_EQ(devices.mapped_count(), 4);
  for (std::uint32_t frame = 0; frame < 3; ++frame) {
    MmapStreaming::Dequeued got;
    int r = 0;
    while ((r = stream.dequeue(1000, &got)) == 0) {
    }
    ASSERT_EQ(r, 1);
    EXPECT_EQ(got.bytes_used, 40u);
    const std::span<const std::uint8_t> bytes = stream.buffer(got.index);
    for (std::uint32_t row = 0; row < 5; ++row) {
      for (std::uint32_t col = 0; col < 4; ++col) {
        EXPECT_EQ(bytes[row * 8 + col], SyntheticVideoDevices::raw_byte(frame, row, col));
      }
      EXPECT_EQ(bytes[row * 8 + 4], SyntheticVideoDevices::kPaddingByte);
    }
    EXPECT_EQ(got.timestamp_ns, static_cast<std::int64_t>(frame) * 33'333'000);
    ASSERT_EQ(stream.requeue(got.index), 0);
  }
  const std::uint8_t* first = stream.buffer(0).data();
  stream.stop();
  EXPECT_FALSE(stream.started());
  EXPECT_EQ(devices.mapped_count(), 0);
  EXPECT_EQ(first[0], SyntheticVideoDevices::kReleasedByte);  // kept alive by the fake, poisoned
  devices.close(fd);
}

TEST(V4l2Streaming, SilenceTimesOutAndAnUnpluggedDeviceSaysSo) {
  SyntheticCamera silent;
  silent.modes = {{V4L2_PIX_FMT_YUYV, 4, 2, 1, 30}};
  silent.silent = true;
  SyntheticCamera unplugged = silent;
  unplugged.path = "/dev/video1";
  unplugged.silent = false;
  unplugged.disconnect_after_frames = 1;
  SyntheticVideoDevices devices({silent, unplugged});

  const int a = devices.open("/dev/video0");
  MmapStreaming quiet(devices, a);
  ASSERT_EQ(quiet.start(2), 0);
  MmapStreaming::Dequeued got;
  EXPECT_EQ(quiet.dequeue(20, &got), 0);

  const int b = devices.open("/dev/video1");
  MmapStreaming gone(devices, b);
  ASSERT_EQ(gone.start(2), 0);
  int r = 0;
  while ((r = gone.dequeue(1000, &got)) == 0) {
  }
  ASSERT_EQ(r, 1);
  EXPECT_EQ(gone.dequeue(1000, &got), -ENODEV);
  gone.stop();
  quiet.stop();
  devices.close(a);
  devices.close(b);
  EXPECT_EQ(devices.open_count(), 0);
}

TEST(V4l2Streaming, AFailedStartGivesEverythingBack) {
  SyntheticCamera cam;
  cam.modes = {{V4L2_PIX_FMT_YUYV, 4, 2, 1, 30}};
  SyntheticVideoDevices devices({cam});
  const int fd = devices.open("/dev/video0");
  MmapStreaming stream(devices, fd);
  EXPECT_EQ(stream.start(0), -ENOMEM);  // the node grants no buffers
  EXPECT_FALSE(stream.started());
  EXPECT_EQ(devices.mapped_count(), 0);
  EXPECT_EQ(stream.requeue(0), -EINVAL);
  ASSERT_EQ(stream.start(2), 0);
  EXPECT_EQ(stream.start(2), -EBUSY);
}

}  // namespace
