// The test build's cameras: a metadata node and the capture node of the
// 0x636B camera, and the 0x6368 camera, all synthetic.
#include "synthetic_glasses_camera.hpp"
#include "video_devices.hpp"

namespace zembra::camera {

VideoDevices& default_video_devices() {
  static kx::platform::SyntheticVideoDevices devices([] {
    kx::platform::SyntheticCamera metadata = glasses_camera(0x636B, "/dev/video0");
    metadata.captures = false;
    return std::vector<kx::platform::SyntheticCamera>{metadata, glasses_camera(0x636B, "/dev/video1"),
                                                      glasses_camera(0x6368, "/dev/video2")};
  }());
  return devices;
}

}  // namespace zembra::camera
