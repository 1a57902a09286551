#pragma once
// The hand camera choice over the camera library: `CameraCaptureSystem`
// lists a camera back end's devices and opens them as `camera_capture`
// camera handles.
//
//   camera::CameraCaptureSystem cameras(camera_capture::default_backend());
//   auto hand_camera = camera::open_hand_camera(cameras, "usb");
//
// A stop flag, when given, cuts a slow opening short: once it is raised,
// opening, reopening and reading fail at once and the waits between tries
// are skipped, so the thread that opens the camera can end after the
// request in progress (at most one frame wait of the camera library).
//
// Thread: as `CameraSystem`; the handles it opens belong to the caller.

#include <atomic>
#include <memory>

#include "camera_capture/camera.hpp"
#include "camera_capture/core.hpp"
#include "hand_detection/camera.hpp"

namespace kx::hand_detection::camera {

class CameraCaptureSystem final : public CameraSystem {
 public:
  explicit CameraCaptureSystem(std::shared_ptr<camera_capture::CameraBackend> backend,
                               camera_capture::CameraOptions options = {},
                               std::shared_ptr<const std::atomic<bool>> stop = nullptr);

  /// The back end's devices in its own order. Errors: the back end's
  /// error in its text form.
  tl::expected<std::vector<DeviceInfo>, std::string> list_devices() override;
  /// `camera_capture::Camera::open` on the back end. Errors: its texts;
  /// "Stopped" once the stop flag is raised.
  tl::expected<std::unique_ptr<CameraHandle>, std::string> open(std::uint32_t index) override;
  /// Skipped once the stop flag is raised.
  void sleep(std::chrono::milliseconds duration) override;

 private:
  bool stopped() const { return stop_ && stop_->load(); }

  std::shared_ptr<camera_capture::CameraBackend> backend_;
  camera_capture::CameraOptions options_;
  std::shared_ptr<const std::atomic<bool>> stop_;
};

}  // namespace kx::hand_detection::camera
