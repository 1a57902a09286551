#pragma once
// `WebxrHeadPose`: one head pose as the WebXR view hands it to the browser.

namespace kx::webxr {

struct WebxrHeadPose {
  double x = 0, y = 0, z = 0, w = 1;  // orientation quaternion
  double px = 0, py = 0, pz = 0;      // position, metres
  bool hasPosition = false;
  double yaw = 0, pitch = 0, roll = 0;  // degrees, yaw with its sign already flipped

  friend bool operator==(const WebxrHeadPose&, const WebxrHeadPose&) = default;
};

}  // namespace kx::webxr
