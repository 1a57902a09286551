#pragma once
// The frame memory that one capture thread fills and the render side
// uploads from. There is one per frame size: a size change makes a new one,
// which the render side imports once; every later frame of that size is
// written into the same memory, so a notice only says "there is a newer
// image".

#include <atomic>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "gpu_capture/capture_bridge.hpp"

namespace kx::tarvel::gpu_capture {

/// BGRA8 pixels (B, G, R, A bytes; rows of width x 4 bytes, top row first)
/// in CPU memory, double-buffered: the capture thread copies a frame into
/// its back buffer without the frame lock and then swaps it to the front,
/// so the render thread's upload of the newest frame and the copy of the
/// next one run at the same time.
///
/// Thread: one capture thread writes; the render thread reads under the
/// frame lock.
class SharedCaptureTexture {
 public:
  SharedCaptureTexture(CaptureBridgeRef bridge, std::uint32_t width, std::uint32_t height);

  const CaptureBridge& bridge() const { return *bridge_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::size_t stride() const { return static_cast<std::size_t>(width_) * 4; }

  /// Copies a frame of this texture's size in, rows `src_stride` bytes
  /// apart, makes every pixel opaque and publishes it as the newest frame.
  /// With `rows_ready` (see `SourceFrame`) the rows are copied as they
  /// arrive; a frame that cannot be completed is not published (the newest
  /// frame stays the one before) and false is returned.
  /// Thread: capture (one thread only).
  bool write(const std::uint8_t* src, std::size_t src_stride,
             const std::function<std::uint32_t(std::uint32_t)>& rows_ready = {});

  /// Calls `f(std::span<const std::uint8_t> pixels)` with the newest frame
  /// while holding the frame lock and returns that frame's number (0: none
  /// written yet, then 1, 2 ...). Thread: render.
  template <class F>
  std::uint64_t read(F&& f) const {
    std::lock_guard lock(mutex_);
    f(std::span<const std::uint8_t>(front_));
    return frame_number_;
  }
  /// Like `read`, but hands over the buffer itself, so that it can be
  /// lent to an upload without a copy: `f(std::vector<std::uint8_t>& pixels,
  /// std::uint64_t frame_number)` may swap the vector's storage away but
  /// must put it back unchanged before it returns. Thread: render.
  template <class F>
  void lend(F&& f) {
    std::lock_guard lock(mutex_);
    f(front_, frame_number_);
  }
  std::uint64_t frame_number() const {
    std::lock_guard lock(mutex_);
    return frame_number_;
  }

  /// Set by the render side on its first attempt to import this texture.
  std::atomic<bool> imported{false};

 private:
  CaptureBridgeRef bridge_;
  std::uint32_t width_;
  std::uint32_t height_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> front_;  // guarded by mutex_
  std::uint64_t frame_number_ = 0;   // guarded by mutex_
  std::vector<std::uint8_t> back_;   // the writer's own
};

/// Capture thread to main world: a newer image is in `texture`.
struct CaptureFrameNotice {
  std::shared_ptr<SharedCaptureTexture> texture;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// Copies `height` rows of `width` pixels and sets each alpha byte to 255.
void copy_opaque_bgra(std::uint8_t* dst, std::size_t dst_stride, const std::uint8_t* src, std::size_t src_stride,
                      std::uint32_t width, std::uint32_t height);

}  // namespace kx::tarvel::gpu_capture
