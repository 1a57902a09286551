#pragma once
// The records between the screens, the capture threads and the render
// world: one registry entry per captured screen in the main world, and the
// capture threads' owner.
//
// A screen's entry holds its image (a reserved handle without pixels: the
// render world installs the captured frames under it), its material and the
// receiving side of its frame channel. Dropping the entry drops the
// receiver, and the capture thread ends at its next frame.

#include <memory>
#include <unordered_set>
#include <vector>

#include "base/channel.hpp"
#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "gpu_capture/capture_sessions.hpp"
#include "gpu_capture/gpu_video_renderer.hpp"
#include "gpu_capture/shared_capture_texture.hpp"

namespace kx::tarvel::gpu_capture {

/// Capacity of a screen's frame channel: notices that find it full are
/// dropped, the texture holding the newest image anyway.
inline constexpr std::size_t kFrameChannelCapacity = 2;

using FrameReceiver = std::shared_ptr<Receiver<CaptureFrameNotice>>;

struct GpuCaptureEntry {
  engine::Handle<engine::Image> image;
  engine::Handle<engine::StandardMaterial> material;
  /// Shared with the render world, which drains it.
  FrameReceiver frames;
};

/// One entry per captured screen (main world).
struct GpuCaptureRegistry {
  std::vector<GpuCaptureEntry> entries;
};

/// Images whose materials still have to be marked changed (main world).
struct GpuCapturePendingMaterialRefresh {
  std::unordered_set<engine::AssetId> ids;
};

/// The owner of every capture thread (main world). Absent: no capture
/// starts.
struct GpuCaptureSessions {
  std::shared_ptr<CaptureSessions> sessions;
};

}  // namespace kx::tarvel::gpu_capture
