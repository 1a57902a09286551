#pragma once
// The blocking camera handle and the device list.
//
//   auto camera = Camera::open(0);            // index in the id-sorted list
//   camera->set_resolution(1280, 720);        // reopen preferring a size
//   Mat image;
//   while (running) camera->read_frame(image);  // BGR, resized as needed
//
// Every open camera gets a worker task on the library's background runtime:
// two threads, shared by all cameras of the process, each live worker
// holding one (a third camera is served once another is dropped). The
// handle and its worker exchange one request and one answer at a time over
// two channels of capacity 1. Frames are converted to BGR on the caller's
// thread.
//
// Every wait is bounded: a camera that delivers nothing fails a read after
// `CameraOptions::frame_timeout`, and the handle gives up on a worker that
// does not answer in time. Dropping a handle stops its worker and waits
// until it has ended (a few milliseconds, never longer than one frame wait).
//
// Thread: a handle is used from one thread at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "camera_capture/core.hpp"
#include "camera_capture/mat.hpp"

namespace kx::camera_capture {

struct CameraOptions {
  /// Longest wait of the worker for one frame.
  std::chrono::milliseconds frame_timeout{2000};
  /// Longest wait of the handle for an answer, beyond `frame_timeout`.
  std::chrono::milliseconds answer_margin{3000};
};

/// The back end that serves real cameras: V4L2 over the system's nodes.
std::shared_ptr<CameraBackend> default_backend();

/// The devices of the default back end, in its own order.
tl::expected<std::vector<CameraDeviceInfo>, CameraError> list_devices();

/// Sorts devices ascending by id, byte by byte, keeping the order of equal
/// ids: the order that camera indices count in.
void sort_by_id(std::vector<CameraDeviceInfo>& devices);

class Camera {
 public:
  /// Opens camera `index` of the default back end's id-sorted list. The
  /// device itself is opened by the worker; a device that cannot be opened
  /// shows itself at the first request.
  ///
  /// Errors: "Failed to list devices: " and the back end's error;
  /// "Camera index <i> out of range. Found <n> devices."
  static tl::expected<Camera, std::string> open(std::uint32_t index);
  static tl::expected<Camera, std::string> open(std::uint32_t index, std::shared_ptr<CameraBackend> backend,
                                                CameraOptions options = {});

  Camera(Camera&&) noexcept;
  Camera& operator=(Camera&&) noexcept;
  /// Stops the worker and waits for it to end.
  ~Camera();

  /// Reopens the device preferring width × height. Also the retry after a
  /// failed open.
  ///
  /// Errors: "Failed to set resolution: " and the worker's reason
  /// ("Failed to set resolution: " again when the back end refuses to open,
  /// "Restart failed: " when the stream does not start); "Background worker
  /// is dead"; "Failed to receive response"; "Timed out waiting for the
  /// background worker"; "Unexpected response".
  tl::expected<void, std::string> set_resolution(std::uint32_t width, std::uint32_t height);

  /// Reads the next frame into `image` as BGR. True when a frame was
  /// delivered.
  ///
  /// Errors: "Camera not opened" (no stream; after a failed first start,
  /// first "Stream start failed: " and the reason); the back end's error
  /// text (a camera that stays silent: "Timed out waiting for a frame");
  /// "Failed to decode MJPEG"; "Background worker is dead"; "Failed to
  /// receive response"; "Timed out waiting for the background worker";
  /// "Unexpected response in read".
  tl::expected<bool, std::string> read_frame(Mat& image);

 private:
  struct Link;
  explicit Camera(std::unique_ptr<Link> link);
  std::unique_ptr<Link> link_;
};

}  // namespace kx::camera_capture
