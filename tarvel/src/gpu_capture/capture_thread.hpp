#pragma once
// One capture thread: wait for the bridge, open the target's source, then
// read a frame whenever the content changed, no more often than the
// minimum update interval, and hand it to the handler.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <tl/expected.hpp>

#include "base/channel.hpp"
#include "capture_targets/capture_target.hpp"
#include "gpu_capture/capture_bridge.hpp"
#include "gpu_capture/capture_source.hpp"
#include "gpu_capture/shared_capture_texture.hpp"

namespace kx::tarvel::gpu_capture {

/// What `start_capture_session` decides for a thread.
struct CaptureSessionOptions {
  /// The monitor or window; none only when the desktop lists no monitor
  /// (the whole screen is captured then).
  std::optional<capture_targets::CaptureTarget> target;
  bool cursor_visible = true;
  bool border_visible = false;
  /// None: the default rate.
  std::optional<std::chrono::nanoseconds> min_update_interval;
};

/// Frames per second with no minimum update interval asked for.
inline constexpr std::chrono::nanoseconds kDefaultUpdateInterval{16'666'667};

/// 1 / `frame_rate` seconds in nanoseconds, rounded to the nearest (60 gives
/// 16,666,667 ns); none for 0.
std::optional<std::chrono::nanoseconds> min_update_interval(std::uint32_t frame_rate);

/// Opens the source of a capture on the capture thread.
using SourceOpener =
    std::function<tl::expected<std::unique_ptr<CaptureSource>, std::string>(const CaptureSessionOptions&)>;

/// The thread's body. It ends when `stop` is requested, its item closes,
/// its frame receiver is gone, or on an error, which it logs as "GPU
/// capture thread exited with error: ..."; the other ends are silent.
void capture_thread(std::stop_token stop, Receiver<CaptureBridgeRef> bridge_rx, Sender<CaptureFrameNotice> frame_tx,
                    const CaptureSessionOptions& options, const SourceOpener& open_source);

}  // namespace kx::tarvel::gpu_capture
