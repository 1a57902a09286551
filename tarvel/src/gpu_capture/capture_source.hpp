#pragma once
// Where a capture thread's frames come from: a monitor (XShm), a window
// (XComposite) or, in tests, a synthetic source. A source tells when its
// content may have changed; the thread paces and reads it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

namespace kx::tarvel::gpu_capture {

/// BGRX rows (B, G, R and a fourth byte that may hold anything); valid
/// until the source's next call.
struct SourceFrame {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  /// Set when the rows are still arriving while the frame is read, so that
  /// reading them and fetching the next ones overlap: `rows_ready(n)` waits
  /// until at least the top n rows are in and returns how many are (n or
  /// more; rows below that number may be read), or 0 when the frame cannot
  /// be completed and is to be dropped. Unset: every row is in.
  std::function<std::uint32_t(std::uint32_t)> rows_ready;
  /// Set when the pixels lie in memory that the source hands on: a receiver
  /// may keep the frame by keeping `memory` rather than copy it, and the
  /// source reads no later frame into that memory until nobody keeps it.
  std::shared_ptr<const void> memory{};
};

enum class SourceEvent {
  Changed,  // the content may differ from the last frame read
  Timeout,  // the deadline passed, or the wait was interrupted
  Closed,   // the captured item is gone (window destroyed, monitor removed)
};

enum class GrabStatus {
  Frame,    // `frame` holds the current content
  Skipped,  // nothing to read now (a window that is not mapped)
  Closed,   // the captured item is gone
};

struct Grab {
  GrabStatus status = GrabStatus::Skipped;
  SourceFrame frame;
};

/// Errors are texts; they end the capture.
///
/// Thread: made, used and destroyed on its capture thread, except
/// `interrupt`, which any thread may call.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  /// Waits until the content may have changed, the item closes, `interrupt`
  /// is called or `deadline` passes.
  virtual tl::expected<SourceEvent, std::string> wait(std::chrono::steady_clock::time_point deadline) = 0;
  /// Reads the current content.
  virtual tl::expected<Grab, std::string> grab() = 0;
  /// Ends a `wait` early (it returns Timeout).
  virtual void interrupt() = 0;
};

}  // namespace kx::tarvel::gpu_capture
