// The video-capture facility the camera provider runs on: V4L2 device nodes
// with their USB ids, opened and driven through ioctls and mmap buffers.
// LinuxVideoDevices is the real system; SyntheticVideoDevices plays cameras
// in memory for tests.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zembra::camera {

struct VideoDeviceInfo {
  std::string path;  // "/dev/video0"
  int vendor_id = 0;
  int product_id = 0;
};

class VideoDevices {
 public:
  virtual ~VideoDevices() = default;
  // Video device nodes in name order, with the USB ids of their device.
  virtual std::vector<VideoDeviceInfo> list() = 0;
  // Each returns the system call's result, or -errno.
  virtual int open(const std::string& path) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  // MAP_FAILED on error.
  virtual void* mmap(std::size_t length, int fd, off_t offset) = 0;
  virtual int munmap(void* address, std::size_t length) = 0;
  // > 0 a frame is ready, 0 time-out, -errno.
  virtual int poll(int fd, int timeout_ms) = 0;
};

class LinuxVideoDevices final : public VideoDevices {
 public:
  std::vector<VideoDeviceInfo> list() override;
  int open(const std::string& path) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  void* mmap(std::size_t length, int fd, off_t offset) override;
  int munmap(void* address, std::size_t length) override;
  int poll(int fd, int timeout_ms) override;
};

// The facility the exported camera functions use: the real system in the
// shipped library, synthetic cameras in the test build of it.
VideoDevices& default_video_devices();

}  // namespace zembra::camera
