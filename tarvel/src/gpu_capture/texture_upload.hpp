#pragma once
// The render world's side of one captured screen: a frame notice's shared
// texture is taken in once (a size change brings a new texture, taken in
// once more), and each newer frame of it is uploaded to the render back end
// under the screen's image id straight from the texture's pixels (the
// engine image only describes them), so no frame is copied on the way.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/render/render_backend.hpp"
#include "gpu_capture/capture_bridge.hpp"
#include "gpu_capture/shared_capture_texture.hpp"

namespace kx::tarvel::gpu_capture {

/// What the render world has installed under one screen image.
struct InstalledCapture {
  std::shared_ptr<SharedCaptureTexture> texture;
  /// The frame number of the texture last uploaded (0: none).
  std::uint64_t uploaded_frame = 0;
  /// Size and format of the GPU image (no pixels: they are the texture's,
  /// lent for each upload).
  engine::Image image;
};

enum class ImportOutcome {
  Dropped,    // the notice's size disagrees with its texture, or it is a texture taken in before
  Installed,  // a new texture: the screen's material must bind it
  Current,    // a newer frame of the installed texture
};

/// Takes in the texture of `notice` the first time it is seen (its
/// `imported` flag) and makes it the installed one. A notice whose size
/// differs from its texture's is dropped with the warning "Frame size W×H
/// does not match GPU texture W×H".
ImportOutcome import_shared_texture(const CaptureFrameNotice& notice, InstalledCapture& installed);

/// Uploads the installed texture's newest frame under `id` when it is newer
/// than the last upload; true when it uploaded. Each upload is logged at
/// debug level with the texture's frame number ("capture frame N
/// uploaded"): the numbers an upload skips are frames never shown.
bool upload_newest_frame(engine::RenderBackend& backend, engine::AssetId id, InstalledCapture& installed);

/// The bridge for the render back end: OpenGL (the default back end, which
/// stands where DX12 stands on Windows) or Vulkan. Publishes it in `cell`
/// and logs "GPU capture D3D11+<back end> bridge ready". Set-up happens once:
/// a published bridge answers at once, a failed set-up is not tried again.
///
/// Errors: "GPU capture warm-up previously failed" after a failure; "the
/// GPU layer is not using the OpenGL back end" for any other back end. A
/// failure is logged as "GPU capture setup failed permanently: ..." and
/// closes the cell, which ends every capture thread still waiting for the
/// bridge. The bridge's capture threads call `frame_published` after each
/// frame they send.
tl::expected<void, std::string> setup_gpu_capture(CaptureBridgeCell& cell, const engine::RenderBackend& backend,
                                                  std::function<void()> frame_published = {});

}  // namespace kx::tarvel::gpu_capture
