#pragma once
// A capture source fed by the test: each queued frame is one change; a
// closed source reports Closed once its queue is empty.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>
#include <chrono>

#include "gpu_capture/capture_source.hpp"

namespace kx::tarvel::gpu_capture {

/// What the test controls; shared between the test and the source, which
/// lives on the capture thread.
class SyntheticFeed {
 public:
  /// Queues a frame filled with one BGRA colour (0xAARRGGBB as a word).
  void push(std::uint32_t width, std::uint32_t height, std::uint32_t bgra);
  void close();
  /// Frames read by the source so far.
  std::size_t grabbed() const;
  /// When each frame was read.
  std::vector<std::chrono::steady_clock::time_point> grab_times() const;

 private:
  friend class SyntheticSource;
  struct Frame {
    std::uint32_t width, height;
    std::vector<std::uint8_t> pixels;
  };
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Frame> queue_;  // guarded by mutex_
  bool closed_ = false;      // guarded by mutex_
  bool interrupted_ = false; // guarded by mutex_
  std::vector<std::chrono::steady_clock::time_point> grab_times_;  // guarded by mutex_
};

class SyntheticSource final : public CaptureSource {
 public:
  explicit SyntheticSource(std::shared_ptr<SyntheticFeed> feed) : feed_(std::move(feed)) {}
  tl::expected<SourceEvent, std::string> wait(std::chrono::steady_clock::time_point deadline) override;
  tl::expected<Grab, std::string> grab() override;
  void interrupt() override;

 private:
  std::shared_ptr<SyntheticFeed> feed_;
  std::vector<std::uint8_t> current_;
};

}  // namespace kx::tarvel::gpu_capture
