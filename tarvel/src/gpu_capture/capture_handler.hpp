#pragma once
// The per-frame work of a capture thread: keep one shared texture per frame
// size, hand each frame into it and tell the main world.

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "base/channel.hpp"
#include "gpu_capture/capture_source.hpp"
#include "gpu_capture/shared_capture_texture.hpp"

namespace kx::tarvel::gpu_capture {

/// Owned by one capture thread.
struct CaptureHandler {
  Sender<CaptureFrameNotice> frames;
  CaptureBridgeRef bridge;
  /// None until the first frame.
  std::shared_ptr<SharedCaptureTexture> texture;
};

enum class FrameOutcome {
  Continue,
  Stop,  // the frame receiver is gone (its screen was removed)
};

/// Hands `frame` into the handler's shared texture (a new one when the
/// size changed, logged as "GPU capture stream active (W×H)" the first time
/// and "GPU capture stream resized to W×H" after) and sends a notice
/// without waiting: a full channel drops the notice, since the texture
/// already holds the newest image. A frame of width or height 0 is ignored,
/// and so is one whose rows stop arriving (no notice).
///
/// Errors: a frame whose rows are shorter than its width.
tl::expected<FrameOutcome, std::string> handle_captured_frame(CaptureHandler& handler, const SourceFrame& frame);

}  // namespace kx::tarvel::gpu_capture
