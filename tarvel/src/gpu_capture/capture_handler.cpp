#include "gpu_capture/capture_handler.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "gpu_capture/log_target.hpp"

namespace kx::tarvel::gpu_capture {

tl::expected<FrameOutcome, std::string> handle_captured_frame(CaptureHandler& handler, const SourceFrame& frame) {
  if (frame.width == 0 || frame.height == 0) return FrameOutcome::Continue;
  if (frame.stride < static_cast<std::size_t>(frame.width) * 4 || frame.pixels == nullptr)
    return tl::unexpected(fmt::format("frame of {}×{} with rows of {} bytes", frame.width, frame.height, frame.stride));

  auto& texture = handler.texture;
  if (!texture || texture->width() != frame.width || texture->height() != frame.height) {
    const bool first = !texture;
    texture = std::make_shared<SharedCaptureTexture>(handler.bridge, frame.width, frame.height);
    if (first)
      KX_INFO(kLog, "GPU capture stream active ({}×{})", frame.width, frame.height);
    else
      KX_INFO(kLog, "GPU capture stream resized to {}×{}", frame.width, frame.height);
  }
  // A frame that could not be completed is dropped; the texture keeps the last one.
  if (!texture->write(frame)) return FrameOutcome::Continue;

  auto sent = handler.frames.try_send(CaptureFrameNotice{texture, frame.width, frame.height});
  if (!sent && sent.error().kind == ChannelError::Disconnected) return FrameOutcome::Stop;
  if (sent && handler.bridge && handler.bridge->frame_published) handler.bridge->frame_published();
  return FrameOutcome::Continue;
}

}  // namespace kx::tarvel::gpu_capture
