// The shipped library's cameras: the system's V4L2 devices.
#include "video_devices.hpp"

namespace zembra::camera {

VideoDevices& default_video_devices() {
  static kx::platform::LinuxVideoDevices devices;
  return devices;
}

}  // namespace zembra::camera
