#pragma once
// The frames that one capture thread hands in and the render side uploads
// from. There is one texture per frame size: a size change makes a new one,
// which the render side imports once; every later frame of that size goes
// to the same texture, so a notice only says "there is a newer image".

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "gpu_capture/capture_bridge.hpp"
#include "gpu_capture/capture_source.hpp"

namespace kx::tarvel::gpu_capture {

/// BGRX pixels (B, G, R bytes and one that is not read; rows of width x 4
/// bytes, top row first) of the newest frame. The capture thread hands a
/// frame in, kept in the memory the source read it into where the source
/// allows that and copied otherwise, and swaps it with the newest one; the
/// render thread takes the newest to upload from. Neither waits for the
/// other's reading or copying: each holds the frame lock only to swap.
///
/// Thread: one capture thread writes; one render thread lends; `read` and
/// `frame_number` from any thread.
class SharedCaptureTexture {
 public:
  SharedCaptureTexture(CaptureBridgeRef bridge, std::uint32_t width, std::uint32_t height);

  const CaptureBridge& bridge() const { return *bridge_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::size_t stride() const { return static_cast<std::size_t>(width_) * 4; }

  /// Takes a frame of this texture's size in and publishes it as the newest
  /// frame: kept where the source hands its memory on and its rows follow
  /// each other without a gap, copied otherwise. With `rows_ready` the rows
  /// are taken as they arrive; a frame that cannot be completed is not
  /// published (the newest frame stays the one before) and false is
  /// returned. Thread: capture (one thread only).
  bool write(const SourceFrame& frame);

  /// Calls `f(std::span<const std::uint8_t> pixels)` with the newest frame
  /// and returns that frame's number (0: none written yet, then 1, 2 ...;
  /// frame 0's pixels are zero).
  template <class F>
  std::uint64_t read(F&& f) const {
    std::scoped_lock lock(lent_mutex_, mutex_);
    const Buffer& newest = ready_.number > lent_.number ? ready_ : lent_;
    f(std::span<const std::uint8_t>(newest.data, stride() * height_));
    return newest.number;
  }
  /// Takes the newest frame over for the render side and calls
  /// `f(std::span<const std::uint8_t> pixels, std::uint64_t frame_number)`
  /// with it, without holding up the capture thread. Thread: render (one
  /// thread only).
  template <class F>
  void lend(F&& f) {
    std::lock_guard lent(lent_mutex_);
    {
      std::lock_guard lock(mutex_);
      if (ready_.number > lent_.number) {
        std::swap(ready_, lent_);
        ready_.release();  // older than the one lent now
      }
    }
    f(std::span<const std::uint8_t>(lent_.data, stride() * height_), lent_.number);
  }
  std::uint64_t frame_number() const {
    std::lock_guard lock(mutex_);
    return std::max(ready_.number, lent_.number);
  }

  /// Set by the render side on its first attempt to import this texture.
  std::atomic<bool> imported{false};

 private:
  /// The pixels of one frame: a copy in `owned`, or the source's memory.
  struct Buffer {
    std::vector<std::uint8_t> owned;
    std::shared_ptr<const void> kept;
    const std::uint8_t* data = nullptr;
    std::uint64_t number = 0;  // of the frame it holds; 0: none
    /// Lets go of the source's memory (the frame is not read any more).
    void release() {
      kept.reset();
      data = owned.data();
    }
  };
  CaptureBridgeRef bridge_;
  std::uint32_t width_;
  std::uint32_t height_;
  // Lock order: lent_mutex_, then mutex_.
  mutable std::mutex lent_mutex_;  // held while the render side reads lent_
  mutable std::mutex mutex_;       // held to swap buffers
  Buffer ready_;                   // the newest frame unless lent_ is; guarded by mutex_
  Buffer lent_;                    // the render side's; swapped under both locks
  Buffer back_;                    // the writer's own
  std::uint64_t written_ = 0;      // frames published; the writer's own
};

/// Capture thread to main world: a newer image is in `texture`.
struct CaptureFrameNotice {
  std::shared_ptr<SharedCaptureTexture> texture;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace kx::tarvel::gpu_capture
