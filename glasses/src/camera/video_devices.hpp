// The video devices the exported camera functions use: the system's V4L2
// nodes in the shipped library, synthetic cameras in its test build. Which
// one is decided at link time by the object that defines
// default_video_devices().
#pragma once

#include "platform/v4l2.hpp"

namespace zembra::camera {

using kx::platform::VideoDeviceInfo;
using kx::platform::VideoDevices;

VideoDevices& default_video_devices();

}  // namespace zembra::camera
