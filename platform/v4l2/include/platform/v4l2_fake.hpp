#pragma once
// Cameras played in memory behind the V4L2 calls, for tests.
//
//   SyntheticCamera cam;
//   cam.modes = {{V4L2_PIX_FMT_YUYV, 640, 480, 1, 30}};
//   SyntheticVideoDevices devices({cam});
//   ... code under test lists, opens, configures and streams "/dev/video0" ...
//
// Each camera offers its modes through the ENUM ioctls, takes a format and
// an interval, hands out mmap buffers and fills one per frame period: for
// compressed formats with `payload` (by default `frame_bytes`), for the
// others with `raw_byte` per row and column and 0xEE in the row padding.
// Buffers that are unmapped or dropped are filled with 0xDD and kept until
// the fake is destroyed, so a reader that uses a buffer after giving it back
// reads 0xDD instead of freed memory.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/v4l2.hpp"

namespace kx::platform {

struct SyntheticMode {
  std::uint32_t pixel_format = 0;  // a V4L2 fourcc
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t interval_numerator = 1;  // seconds per frame
  std::uint32_t interval_denominator = 30;
};

/// A stepwise size range of one format (offered after the discrete modes'
/// formats).
struct SyntheticSizeRange {
  std::uint32_t pixel_format = 0;
  std::uint32_t min_width = 0, max_width = 0, step_width = 1;
  std::uint32_t min_height = 0, max_height = 0, step_height = 1;
  std::uint32_t interval_numerator = 1;
  std::uint32_t interval_denominator = 30;
};

struct SyntheticCamera {
  std::string path = "/dev/video0";
  std::string card = "Synthetic Camera";
  int vendor_id = 0;
  int product_id = 0;
  bool captures = true;  // false: a metadata node
  std::vector<SyntheticMode> modes{};
  std::vector<SyntheticSizeRange> ranges{};
  std::chrono::microseconds frame_period{2000};
  bool silent = false;               // streams but never fills a buffer
  int fail_after_frames = -1;        // >= 0: dequeues after that many frames fail with EIO
  int disconnect_after_frames = -1;  // >= 0: after that many frames the device is gone (ENODEV)
  std::uint32_t row_padding = 0;     // bytes after each row of uncompressed formats
  std::uint32_t compressed_buffer_bytes = 64 * 1024;
  /// The bytes of compressed frame n; empty: `frame_bytes`.
  std::function<std::vector<std::uint8_t>(std::uint32_t frame)> payload{};
};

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

  /// Compressed frame n by default: SOI, the index (4 bytes, little-endian),
  /// filler, EOI.
  static std::vector<std::uint8_t> frame_bytes(std::uint32_t index);
  /// Byte `column` of row `row` of uncompressed frame n.
  static std::uint8_t raw_byte(std::uint32_t frame, std::uint32_t row, std::uint32_t column) {
    return static_cast<std::uint8_t>(frame * 7 + row * 3 + column);
  }
  static constexpr std::uint8_t kPaddingByte = 0xEE;
  static constexpr std::uint8_t kReleasedByte = 0xDD;

  /// Bytes per row (without padding) and rows of an uncompressed format;
  /// {0, 0} for compressed ones.
  static std::pair<std::uint32_t, std::uint32_t> raw_geometry(std::uint32_t pixel_format, std::uint32_t width,
                                                              std::uint32_t height);

 private:
  struct Open;
  using Storage = std::unique_ptr<std::vector<std::uint8_t>>;
  int ioctl_locked(Open& open, unsigned long request, void* arg);
  void retire_locked(std::vector<Storage>& buffers);
  void fill_locked(Open& open, std::vector<std::uint8_t>& buffer, std::uint32_t* bytes_used);

  std::vector<SyntheticCamera> cameras_;
  mutable std::mutex mutex_;
  std::map<int, std::unique_ptr<Open>> open_;  // guarded by mutex_
  std::vector<Storage> retired_;               // guarded by mutex_
  int next_fd_ = 1000;                         // guarded by mutex_
  int mapped_ = 0;                             // guarded by mutex_
  std::uint32_t delivered_ = 0;                // guarded by mutex_
};

}  // namespace kx::platform
