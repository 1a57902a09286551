// A synthetic glasses camera for tests: the ids of the glasses' camera and
// the modes such a camera offers.
#pragma once

#include <linux/videodev2.h>

#include <string>

#include "platform/v4l2_fake.hpp"

namespace zembra::camera {

// One MJPEG 1920x1080 mode at 30 frames per second, beside a YUYV mode, an
// MJPEG mode at another size and 1920x1080 MJPEG at 60 frames per second.
inline kx::platform::SyntheticCamera glasses_camera(int product_id, const std::string& path = "/dev/video0") {
  kx::platform::SyntheticCamera camera;
  camera.path = path;
  camera.card = "Glasses Camera";
  camera.vendor_id = 0x0C45;
  camera.product_id = product_id;
  camera.modes = {{V4L2_PIX_FMT_YUYV, 1920, 1080, 1, 5},
                  {V4L2_PIX_FMT_MJPEG, 1280, 720, 1, 30},
                  {V4L2_PIX_FMT_MJPEG, 1920, 1080, 1, 60},
                  {V4L2_PIX_FMT_MJPEG, 1920, 1080, 1, 30}};
  return camera;
}

}  // namespace zembra::camera
