#include "gpu_capture/capture_thread.hpp"

#include "base/log.hpp"
#include "gpu_capture/capture_handler.hpp"
#include "gpu_capture/log_target.hpp"

namespace kx::tarvel::gpu_capture {

namespace {
using Clock = std::chrono::steady_clock;

/// How long a thread sleeps at most before it looks whether it should end.
constexpr std::chrono::milliseconds kCheckInterval{250};

tl::expected<void, std::string> run_capture(std::stop_token stop, Receiver<CaptureBridgeRef>& bridge_rx,
                                            Sender<CaptureFrameNotice> frame_tx, const CaptureSessionOptions& options,
                                            const SourceOpener& open_source) {
  CaptureBridgeRef bridge;
  while (!bridge) {
    // A screen removed before the device was ready ends its thread too.
    if (stop.stop_requested() || frame_tx.is_disconnected()) return {};
    auto received = bridge_rx.recv_timeout(kCheckInterval);
    if (received) {
      bridge = std::move(*received);
    } else if (received.error() == ChannelError::Disconnected) {
      if (stop.stop_requested()) return {};  // closed because the captures stop
      return tl::unexpected(std::string("init channel closed before GPU device was ready"));
    }
  }
  KX_INFO(kLog, "GPU capture stream D3D11+{} device ready", backend_name(bridge->backend));
  CaptureHandler handler{std::move(frame_tx), std::move(bridge), nullptr};

  auto opened = open_source(options);
  if (!opened) return tl::unexpected(opened.error());
  CaptureSource& source = **opened;
  std::stop_callback wake(stop, [&source] { source.interrupt(); });

  const auto interval = options.min_update_interval.value_or(kDefaultUpdateInterval);
  std::optional<Clock::time_point> last_frame;
  bool pending = true;  // the first frame is read at once
  while (!stop.stop_requested()) {
    if (!pending) {
      auto event = source.wait(Clock::now() + kCheckInterval);
      if (!event) return tl::unexpected(event.error());
      if (*event == SourceEvent::Closed) return {};
      if (*event == SourceEvent::Timeout) {
        if (handler.frames.is_disconnected()) return {};
        continue;
      }
      pending = true;
    }
    if (last_frame) {
      const auto due = *last_frame + interval;
      while (Clock::now() < due && !stop.stop_requested()) {
        // Changes that come meanwhile are read with this frame.
        auto event = source.wait(due);
        if (!event) return tl::unexpected(event.error());
        if (*event == SourceEvent::Closed) return {};
      }
      if (stop.stop_requested()) break;
    }
    auto grab = source.grab();
    if (!grab) return tl::unexpected(grab.error());
    pending = false;
    last_frame = Clock::now();
    if (grab->status == GrabStatus::Closed) return {};
    if (grab->status == GrabStatus::Skipped) continue;
    auto outcome = handle_captured_frame(handler, grab->frame);
    if (!outcome) return tl::unexpected(outcome.error());
    if (*outcome == FrameOutcome::Stop) return {};
  }
  return {};
}
}  // namespace

std::optional<std::chrono::nanoseconds> min_update_interval(std::uint32_t frame_rate) {
  if (frame_rate == 0) return std::nullopt;
  const std::uint64_t ns = (1'000'000'000ull + frame_rate / 2) / frame_rate;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
}

void capture_thread(std::stop_token stop, Receiver<CaptureBridgeRef> bridge_rx, Sender<CaptureFrameNotice> frame_tx,
                    const CaptureSessionOptions& options, const SourceOpener& open_source) {
  auto result = run_capture(std::move(stop), bridge_rx, std::move(frame_tx), options, open_source);
  if (!result) KX_ERROR(kLog, "GPU capture thread exited with error: {}", result.error());
}

}  // namespace kx::tarvel::gpu_capture
