#pragma once
// Choosing, opening and reading the camera whose frames feed the
// passthrough background and the hand detector.
//
// The cameras themselves come from the camera library; this module reaches
// them through `CameraSystem` so that the choice can run against any
// back end (and against a scripted one in tests).
//
// Thread: everything runs on the caller's thread and blocks it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "hand_detection/error.hpp"
#include "hand_detection/image.hpp"

namespace kx::hand_detection::camera {

/// One camera as the back end lists it.
struct DeviceInfo {
  std::string id;
  std::string name;
};

/// An open camera: the camera library's blocking handle.
class CameraHandle {
 public:
  virtual ~CameraHandle() = default;
  /// Reopens the device preferring this frame size. Errors: a text.
  virtual tl::expected<void, std::string> set_resolution(std::uint32_t width, std::uint32_t height) = 0;
  /// Waits for the next frame and converts it into `image` (BGR). Errors: a text.
  virtual tl::expected<bool, std::string> read_frame(Mat& image) = 0;
};

/// The camera library as this module uses it.
class CameraSystem {
 public:
  virtual ~CameraSystem() = default;
  /// The attached devices in the back end's own order. Errors: a text.
  virtual tl::expected<std::vector<DeviceInfo>, std::string> list_devices() = 0;
  /// Opens the device at `index` of the list sorted by id. Errors: a text.
  virtual tl::expected<std::unique_ptr<CameraHandle>, std::string> open(std::uint32_t index) = 0;
  /// Waits; tests replace it.
  virtual void sleep(std::chrono::milliseconds duration);
};

struct CameraEntry {
  std::string name;
  std::uint32_t index = 0;  // position in the device list sorted by id
  bool external = false;
  bool operator==(const CameraEntry&) const = default;
};

struct HandCamera {
  std::unique_ptr<CameraHandle> camera;
  std::uint32_t width = 0;   // largest frame seen while opening; 0 when none arrived
  std::uint32_t height = 0;
  std::uint32_t index = 0;   // the camera index that opened
};

/// The name contains "integrated", "facetime", "built-in", "builtin",
/// "built in", "infrared", "ir camera" or "windows hello" (ASCII case
/// folded).
bool is_builtin_camera_name(std::string_view name);
/// Not built-in, and names a USB, UVC or external device, starts with
/// "logitech" or "elgato", or names glasses ("xreal", "zembra", "rokid",
/// "brilliant labs").
bool is_external_camera_name(std::string_view name);

/// The cameras sorted by device id; empty when they cannot be listed.
std::vector<CameraEntry> list_cameras(CameraSystem& cameras);

/// The indices to try for a device text: a number, "video<n>" or
/// "/dev/video<n>" gives that index; "usb" (any case) ranks the cameras,
/// external ones first; anything else gives 0.
std::vector<std::uint32_t> candidate_indices(CameraSystem& cameras, std::string_view device);

/// Opens the first candidate that opens, at the largest frame size that
/// delivers. Errors: "no camera opened for device <text>; try another
/// index or `usb`".
tl::expected<HandCamera, HandDetectionError> open_hand_camera(CameraSystem& cameras, std::string_view device);

/// One frame. Errors: the camera's text as a `Vision` error.
tl::expected<bool, HandDetectionError> read_frame(HandCamera& camera, Mat& image);

/// RGBA bytes of a BGR image (alpha 255); rows are read `step` apart.
std::vector<std::uint8_t> bgr_to_rgba(const Mat& image);

}  // namespace kx::hand_detection::camera
