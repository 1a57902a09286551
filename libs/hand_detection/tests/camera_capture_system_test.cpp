// The hand camera choice over the camera library, with synthetic cameras.

#include <gtest/gtest.h>

#include "camera_capture/synthetic_backend.hpp"
#include "hand_detection/camera_capture_system.hpp"

namespace kx::hand_detection::camera {
namespace {

namespace cc = kx::camera_capture;

cc::SyntheticDevice device(std::string id, std::string name, cc::FourCC format) {
  cc::SyntheticDevice d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.format = format;
  d.sizes = {{64, 48}};
  return d;
}

TEST(CameraCaptureSystem, ListsInIdOrderAndOpensTheExternalCamera) {
  // The back end lists the built-in camera first; sorted by id the USB one
  // is index 0 and "usb" picks it.
  auto backend = std::make_shared<cc::SyntheticBackend>(std::vector{
      device("/dev/video2", "Integrated Camera", cc::kNV12), device("/dev/video0", "USB2.0 UVC Camera", cc::kYUYV)});
  CameraCaptureSystem cameras(backend);
  EXPECT_EQ(list_cameras(cameras), (std::vector<CameraEntry>{{"USB2.0 UVC Camera", 0, true},
                                                             {"Integrated Camera", 1, false}}));

  auto opened = open_hand_camera(cameras, "usb");
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_EQ(opened->index, 0u);
  EXPECT_EQ(opened->width, 64u);
  EXPECT_EQ(opened->height, 48u);

  // Frames arrive as BGR in the one `Mat` the camera library fills: the
  // synthetic picture is white on the left half, black on the right.
  Mat frame;
  auto got = read_frame(*opened, frame);
  ASSERT_TRUE(got) << got.error().to_string();
  ASSERT_TRUE(*got);
  ASSERT_EQ(frame.channels, 3);
  EXPECT_EQ(frame.row(10)[3 * 2], 255);
  EXPECT_EQ(frame.row(10)[3 * 60], 0);
  const auto rgba = bgr_to_rgba(frame);
  ASSERT_EQ(rgba.size(), 64u * 48 * 4);
  EXPECT_EQ(rgba[4 * 63 + 3], 255);

  // Dropping the hand camera releases the device.
  opened = tl::unexpected(HandDetectionError::message("dropped"));
  EXPECT_EQ(backend->open_streams(), 0);
}

TEST(CameraCaptureSystem, ErrorsOfTheBackEndComeThroughAsTexts) {
  auto backend = std::make_shared<cc::SyntheticBackend>(std::vector{device("a", "Cam", cc::kNV12)});
  CameraCaptureSystem cameras(backend);
  backend->fail_listing(true);
  auto listed = cameras.list_devices();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Simulation backend error: listing failed");
  EXPECT_TRUE(list_cameras(cameras).empty());
  auto opened = cameras.open(0);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "Failed to list devices: Simulation backend error: listing failed");

  // A device that refuses to open still gives a handle; its reads fail.
  backend->fail_listing(false);
  backend->set_behaviour("a", cc::SyntheticBehaviour::FailOpen);
  auto handle = cameras.open(0);
  ASSERT_TRUE(handle) << handle.error();
  Mat frame;
  auto read = (*handle)->read_frame(frame);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Camera not opened");
}

TEST(CameraCaptureSystem, ARaisedStopFlagEndsTheOpeningAtOnce) {
  auto backend = std::make_shared<cc::SyntheticBackend>(std::vector{device("a", "USB Cam", cc::kNV12)});
  auto stop = std::make_shared<std::atomic<bool>>(false);
  CameraCaptureSystem cameras(backend, {}, stop);
  auto handle = cameras.open(0);
  ASSERT_TRUE(handle) << handle.error();

  stop->store(true);
  Mat frame;
  EXPECT_EQ((*handle)->read_frame(frame), tl::unexpected(std::string("Stopped")));
  EXPECT_EQ((*handle)->set_resolution(64, 48), tl::unexpected(std::string("Stopped")));
  handle = tl::unexpected(std::string("dropped"));
  auto opened = open_hand_camera(cameras, "usb");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().to_string(), "no camera opened for device usb; try another index or `usb`");
  EXPECT_EQ(backend->open_streams(), 0);
}

}  // namespace
}  // namespace kx::hand_detection::camera
