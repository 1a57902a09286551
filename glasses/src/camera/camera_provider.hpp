// The glasses camera: found among the video devices by its USB ids, opened
// with exactly one mode (MJPEG 1920x1080 at 30 frames per second) and
// streamed frame by frame to the caller's callback.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "glasses/glasses.h"
#include "video_devices.hpp"

namespace zembra::camera {

inline constexpr int kCameraVendorId = 0x0C45;

struct CameraIds {
  int glasses_product_id;
  int vendor_id;
  int product_id;
};

inline constexpr std::array kCameraIds{
    CameraIds{0x1101, kCameraVendorId, 0x636B}, CameraIds{0x1104, kCameraVendorId, 0x636B},
    CameraIds{0x1121, kCameraVendorId, 0x636B}, CameraIds{0x1141, kCameraVendorId, 0x636B},
    CameraIds{0x1151, kCameraVendorId, 0x636B}, CameraIds{0x1201, kCameraVendorId, 0x6368},
    CameraIds{0x1211, kCameraVendorId, 0x6368},
};

const CameraIds* camera_ids_for(int glasses_product_id);
bool is_valid_camera(int vendor_id, int product_id);

inline constexpr int kCameraOk = 0;
inline constexpr int kCameraBadArgument = -1;
inline constexpr int kCameraNotFound = -2;
inline constexpr int kCameraStreamFailed = -3;
inline constexpr int kCameraNoFormat = -4;
inline constexpr int kCameraStateError = -10;

class IXRCameraProvider {
 public:
  virtual int start(glasses_camera_frame_callback callback, void* user) = 0;
  virtual int stop() = 0;
  virtual bool is_streaming() const = 0;
  virtual ~IXRCameraProvider() = default;
};

class XRCameraProviderImpl_linux final : public IXRCameraProvider {
 public:
  XRCameraProviderImpl_linux(VideoDevices& devices, int vendor_id, int product_id);
  ~XRCameraProviderImpl_linux() override;
  XRCameraProviderImpl_linux(const XRCameraProviderImpl_linux&) = delete;
  XRCameraProviderImpl_linux& operator=(const XRCameraProviderImpl_linux&) = delete;

  // Thread: the caller's.
  int start(glasses_camera_frame_callback callback, void* user) override;
  // Blocks until the worker has ended; no callback runs after it returned.
  // From inside the frame callback it returns at once and the worker ends
  // after that callback.
  int stop() override;
  bool is_streaming() const override { return streaming_.load(); }

 private:
  struct Buffer {
    void* address = nullptr;
    std::size_t length = 0;
  };

  int find_device();             // fd, or a start result
  bool choose_mode(int fd);      // MJPEG 1920x1080 at 30 or 29.97 fps
  bool start_stream(int fd, int* error);
  void release_device();
  void run(std::uint32_t generation);  // the worker of one start

  VideoDevices& devices_;
  const int vendor_id_;
  const int product_id_;
  int fd_ = -1;
  std::vector<Buffer> buffers_;
  std::atomic<bool> streaming_{false};
  glasses_camera_frame_callback callback_ = nullptr;
  void* user_ = nullptr;
  std::atomic<std::uint32_t> frame_counter_{0};
  std::atomic<std::uint32_t> generation_{0};  // one per start; an older worker leaves
  std::mutex worker_mutex_;
  std::thread worker_;  // guarded by worker_mutex_
};

}  // namespace zembra::camera
