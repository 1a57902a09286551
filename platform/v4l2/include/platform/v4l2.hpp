#pragma once
// Video capture through V4L2: device nodes, the ioctls that describe and
// configure them, and mmap streaming.
//
// `VideoDevices` is the facility: node listing (sysfs) and the system calls
// on a node. `LinuxVideoDevices` is the real system; `SyntheticVideoDevices`
// (platform/v4l2_fake.hpp) plays cameras in memory for tests. The helpers
// below (`query_capabilities`, `enumerate_modes`, `set_format`,
// `MmapStreaming`) run on either, so the camera library and the glasses SDK
// library share one V4L2 implementation.
//
// Errors are the system call's negative errno, as the kernel reports them.
// Thread: a `VideoDevices` may be used from any thread; one open node is
// driven by one thread at a time.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct v4l2_buffer;

namespace kx::platform {

/// One video device node.
struct VideoDeviceInfo {
  /// "/dev/video0".
  std::string path{};
  /// USB ids of the node's device; 0 when it is not a USB device.
  int vendor_id = 0;
  int product_id = 0;
};

class VideoDevices {
 public:
  virtual ~VideoDevices() = default;
  /// Video device nodes in number order (video2 before video10), with the
  /// USB ids of their device. No nodes: an empty list.
  virtual std::vector<VideoDeviceInfo> list() = 0;
  /// Each returns the system call's result, or -errno. Nodes are opened
  /// non-blocking.
  virtual int open(const std::string& path) = 0;
  virtual int close(int fd) = 0;
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  /// MAP_FAILED on error.
  virtual void* mmap(std::size_t length, int fd, off_t offset) = 0;
  virtual int munmap(void* address, std::size_t length) = 0;
  /// > 0 a buffer is ready, 0 the time-out passed, -errno an error.
  virtual int poll(int fd, int timeout_ms) = 0;
};

class LinuxVideoDevices final : public VideoDevices {
 public:
  /// `sysfs_root` is where the nodes are listed, `dev_dir` where they are
  /// opened; tests point both at a temporary tree.
  explicit LinuxVideoDevices(std::string sysfs_root = "/sys/class/video4linux", std::string dev_dir = "/dev");

  std::vector<VideoDeviceInfo> list() override;
  int open(const std::string& path) override;
  int close(int fd) override;
  int ioctl(int fd, unsigned long request, void* arg) override;
  void* mmap(std::size_t length, int fd, off_t offset) override;
  int munmap(void* address, std::size_t length) override;
  int poll(int fd, int timeout_ms) override;

 private:
  std::string sysfs_root_;
  std::string dev_dir_;
};

/// What VIDIOC_QUERYCAP says about one node.
struct NodeCapabilities {
  /// Single-planar video capture with streaming I/O: a camera's image node
  /// (metadata nodes and output devices say false).
  bool capture = false;
  /// The driver's name for the device ("Integrated Camera: Integrated C").
  std::string card{};
};

/// The node's capabilities; -errno when it cannot be asked.
std::pair<int, NodeCapabilities> query_capabilities(VideoDevices& devices, int fd);

/// One capture mode a node offers.
struct FrameMode {
  std::uint32_t pixel_format = 0;  // a V4L2 fourcc
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  /// Seconds per frame; 0/0 when the node names no interval for the size.
  std::uint32_t interval_numerator = 0;
  std::uint32_t interval_denominator = 0;
};

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// Every mode the node offers, in the order VIDIOC_ENUM_FMT,
/// VIDIOC_ENUM_FRAMESIZES and VIDIOC_ENUM_FRAMEINTERVALS give them: one mode
/// per format, size and discrete interval (a stepwise interval range gives
/// its shortest interval). A stepwise or continuous size range gives its
/// largest and smallest size and each of `wanted` that lies on its grid.
/// A size without intervals gives one mode with the interval 0/0.
std::vector<FrameMode> enumerate_modes(VideoDevices& devices, int fd, std::span<const FrameSize> wanted = {});

/// The format a node accepted.
struct PixelLayout {
  std::uint32_t pixel_format = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t bytes_per_line = 0;
  std::uint32_t size_image = 0;
};

/// VIDIOC_S_FMT for single-planar capture. Drivers adjust what they cannot
/// do: `out` holds what the node took. 0 or -errno.
int set_format(VideoDevices& devices, int fd, std::uint32_t pixel_format, std::uint32_t width, std::uint32_t height,
               PixelLayout* out);

/// VIDIOC_S_PARM with a frame interval (seconds per frame). `actual` holds
/// what the node took. 0 or -errno.
int set_frame_interval(VideoDevices& devices, int fd, std::uint32_t numerator, std::uint32_t denominator,
                       std::pair<std::uint32_t, std::uint32_t>* actual);

/// mmap streaming on one open capture node. The node stays the caller's;
/// `stop` (or the destructor) gives the buffers back and turns the stream off.
/// Thread: one thread at a time.
class MmapStreaming {
 public:
  struct Dequeued {
    std::uint32_t index = 0;
    std::uint32_t bytes_used = 0;
    std::uint32_t flags = 0;
    std::int64_t timestamp_ns = 0;
  };

  MmapStreaming(VideoDevices& devices, int fd) : devices_(devices), fd_(fd) {}
  ~MmapStreaming() { stop(); }
  MmapStreaming(const MmapStreaming&) = delete;
  MmapStreaming& operator=(const MmapStreaming&) = delete;

  /// Requests, maps and queues `buffer_count` buffers and turns streaming
  /// on. 0 or -errno; a failure gives back what it had taken.
  int start(std::uint32_t buffer_count);
  /// Waits at most `timeout_ms` for a filled buffer. > 0: `out` names it and
  /// the caller owns it until `requeue`; 0: nothing came in time; -errno: the
  /// node failed (-ENODEV: it is gone).
  int dequeue(int timeout_ms, Dequeued* out);
  /// The mapped bytes of buffer `index` (its whole length).
  std::span<const std::uint8_t> buffer(std::uint32_t index) const;
  /// Hands buffer `index` back to the driver. 0 or -errno.
  int requeue(std::uint32_t index);
  /// Streaming off, buffers unmapped and released. Does nothing when not
  /// started.
  void stop();
  bool started() const { return started_; }
  std::size_t buffer_count() const { return buffers_.size(); }

 private:
  struct Buffer {
    void* address = nullptr;
    std::size_t length = 0;
  };
  void release_buffers();

  VideoDevices& devices_;
  int fd_;
  std::vector<Buffer> buffers_;
  bool started_ = false;
  bool requested_ = false;
};

}  // namespace kx::platform
