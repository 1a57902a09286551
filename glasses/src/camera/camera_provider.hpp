// The glasses camera: found among the video devices by its USB ids, opened
// with exactly one mode (MJPEG 1920x1080 at 30 frames per second) and
// streamed frame by frame to the caller's callback.
#pragma once

#include <array>
#include <memory>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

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

// True for a frame interval (seconds per frame) of 30 or 29.97 frames per
// second, however the driver reduced the fraction (1/30, 1001/30000,
// 100/2997, 333667/10000000).
bool is_30_fps(std::uint32_t numerator, std::uint32_t denominator);

class XRCameraProviderImpl_linux final : public IXRCameraProvider {
 public:
  XRCameraProviderImpl_linux(VideoDevices& devices, int vendor_id, int product_id);
  // Stops a streaming provider first. Safe from inside the frame callback.
  ~XRCameraProviderImpl_linux() override;
  XRCameraProviderImpl_linux(const XRCameraProviderImpl_linux&) = delete;
  XRCameraProviderImpl_linux& operator=(const XRCameraProviderImpl_linux&) = delete;

  // Thread: the caller's.
  int start(glasses_camera_frame_callback callback, void* user) override;
  // From another thread it blocks until the worker has ended, so no callback
  // runs after it returned. From inside the frame callback it returns at
  // once: that callback is the last one, its frame stays valid until it
  // returns, and the worker then gives the device back by itself.
  int stop() override;
  bool is_streaming() const override { return streaming_.load(); }

 private:
  struct Session;

  int find_device();         // fd, or a start result
  bool choose_mode(int fd);  // MJPEG 1920x1080 at 30 or 29.97 fps
  static void run(const std::shared_ptr<Session>& session);

  VideoDevices& devices_;
  const int vendor_id_;
  const int product_id_;
  std::atomic<bool> streaming_{false};
  std::mutex mutex_;
  // The running start's device and flags, shared with its worker, which
  // outlives the provider when the callback stopped or destroyed it.
  std::shared_ptr<Session> session_;  // guarded by mutex_
  std::thread worker_;                // guarded by mutex_
};

}  // namespace zembra::camera
