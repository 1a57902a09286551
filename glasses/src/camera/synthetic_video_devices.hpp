// Cameras played in memory behind the V4L2 calls, for tests: each offers a
// list of modes and delivers small JPEG-framed frames at a steady pace.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "video_devices.hpp"

namespace zembra::camera {

struct SyntheticMode {
  std::uint32_t pixel_format;  // a V4L2 fourcc
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t interval_numerator;  // seconds per frame
  std::uint32_t interval_denominator;
};

struct SyntheticCamera {
  std::string path = "/dev/video0";
  int vendor_id = 0x0C45;
  int product_id = 0x636B;
  bool captures = true;  // false: a metadata node
  std::vector<SyntheticMode> modes;
  std::chrono::microseconds frame_period{2000};
  int fail_after_frames = -1;  // >= 0: the dequeue after that many frames fails with EIO
};

// One MJPEG 1920x1080 mode at 30 frames per second (plus a YUYV mode).
SyntheticCamera glasses_camera(int product_id, const std::string& path = "/dev/video0");

class SyntheticVideoDevices final : public VideoDevices {
 public:
  explicit SyntheticVideoDevices(std::vector<SyntheticCamera> cameras);
  ~SyntheticVideoDevices() override;

  std::vector<VideoDeviceInfo> list() override;
  int open(const std::string& path) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  void* mmap(std::size_t length, int fd, off_t offset) override;
  int munmap(void* address, std::size_t length) override;
  int poll(int fd, int timeout_ms) override;

  int open_count() const;
  int mapped_count() const;
  std::uint32_t frames_delivered() const;

  // The bytes of synthetic frame n: SOI, the index (4 bytes, little-endian), filler, EOI.
  static std::vector<std::uint8_t> frame_bytes(std::uint32_t index);

 private:
  struct Open;
  int ioctl_locked(Open& open, unsigned long request, void* arg);

  std::vector<SyntheticCamera> cameras_;
  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<Open>> open_;  // guarded by mutex_
  int next_fd_ = 1000;                          // guarded by mutex_
  int mapped_ = 0;                              // guarded by mutex_
  std::uint32_t delivered_ = 0;                 // guarded by mutex_
};

}  // namespace zembra::camera
