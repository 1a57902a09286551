#pragma once
// A camera back end that plays cameras in memory, for tests and benchmarks.
//
//   SyntheticDevice cam{.name = "Test Cam", .id = "synthetic:0", .format = kYUYV};
//   auto backend = std::make_shared<SyntheticBackend>(std::vector{cam});
//   auto camera = Camera::open(0, backend);
//
// Each device offers its sizes in one format and delivers frames at its
// rate: the left half of every frame white, the right half black, exactly
// representable in every uncompressed format (MJPG frames are real JPEG
// images of that picture). Behaviours make a device silent or failing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "camera_capture/core.hpp"

namespace kx::camera_capture {

enum class SyntheticBehaviour {
  Normal,
  Silent,      // starts, never delivers
  FailOpen,    // open fails
  FailStart,   // start fails
  FailRead,    // every read fails
  Disconnect,  // after `frames_before_failure` frames the device is gone
};

struct SyntheticDevice {
  std::string name = "Synthetic Camera";
  std::string id = "synthetic:0";
  /// "NV12", "YUYV", "BGRA", "RGBA", "RGB3" or "MJPG"; frames of other
  /// codes carry 3·w·h zero bytes.
  FourCC format = kNV12;
  /// Sizes offered, in this order; `open` picks by the V4L2 back end's
  /// score.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{640, 480}};
  std::chrono::microseconds frame_period{2000};
  SyntheticBehaviour behaviour = SyntheticBehaviour::Normal;
  std::uint32_t frames_before_failure = 0;
};

class SyntheticBackend final : public CameraBackend {
 public:
  explicit SyntheticBackend(std::vector<SyntheticDevice> devices);

  tl::expected<std::vector<CameraDeviceInfo>, CameraError> list_devices() override;
  tl::expected<OpenedDevice, CameraError> open(const std::string& id, CameraConfig config) override;

  /// Changes how device `id` behaves from its next `open` on.
  void set_behaviour(const std::string& id, SyntheticBehaviour behaviour);
  /// Makes `list_devices` fail (a SimulationBackend error).
  void fail_listing(bool fail) { fail_listing_ = fail; }
  /// Streams open now; each stream counts from `open` until it is dropped.
  int open_streams() const { return open_streams_.load(); }
  /// Streams started and not stopped now.
  int running_streams() const { return running_streams_.load(); }

  /// The bytes of one frame of `format` at w × h.
  static std::vector<std::uint8_t> frame_bytes(FourCC format, std::uint32_t width, std::uint32_t height);

 private:
  class Stream;
  mutable std::mutex mutex_;
  std::vector<SyntheticDevice> devices_;  // guarded by mutex_
  std::atomic<bool> fail_listing_{false};
  std::atomic<int> open_streams_{0};
  std::atomic<int> running_streams_{0};
};

}  // namespace kx::camera_capture
