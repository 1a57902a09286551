#include "gpu_capture/texture_upload.hpp"

#include <utility>

#include "base/log.hpp"
#include "gpu_capture/log_target.hpp"

namespace kx::tarvel::gpu_capture {

ImportOutcome import_shared_texture(const CaptureFrameNotice& notice, InstalledCapture& installed) {
  const auto& texture = notice.texture;
  if (!texture) return ImportOutcome::Dropped;
  if (notice.width != texture->width() || notice.height != texture->height()) {
    KX_WARN(kLog, "Frame size {}×{} does not match GPU texture {}×{}", notice.width, notice.height, texture->width(),
            texture->height());
    return ImportOutcome::Dropped;
  }
  if (texture->imported.exchange(true)) {
    // Taken in before: every later frame lands in the same texture.
    return texture == installed.texture ? ImportOutcome::Current : ImportOutcome::Dropped;
  }
  installed.texture = texture;
  installed.uploaded_frame = 0;
  installed.image = engine::Image{};
  installed.image.width = texture->width();
  installed.image.height = texture->height();
  installed.image.format = engine::TextureFormat::Bgrx8UnormSrgb;
  return ImportOutcome::Installed;
}

bool upload_newest_frame(engine::RenderBackend& backend, engine::AssetId id, InstalledCapture& installed) {
  if (!installed.texture) return false;
  bool uploaded = false;
  installed.texture->lend([&](std::span<const std::uint8_t> pixels, std::uint64_t frame) {
    // Frame 0 is the blank buffer of a texture nothing was written to yet.
    if (frame == 0 || frame == installed.uploaded_frame) return;
    backend.write_image_from(id, installed.image, pixels);
    installed.uploaded_frame = frame;
    uploaded = true;
    KX_DEBUG(kLog, "capture frame {} uploaded", frame);
  });
  return uploaded;
}

tl::expected<void, std::string> setup_gpu_capture(CaptureBridgeCell& cell, const engine::RenderBackend& backend,
                                                  std::function<void()> frame_published) {
  if (cell.get()) return {};
  if (cell.is_closed()) return tl::unexpected(std::string("GPU capture warm-up previously failed"));
  std::optional<RenderBackend> kind;
  if (backend.name() == "OpenGL") kind = RenderBackend::Gl;
  if (backend.name() == "Vulkan") kind = RenderBackend::Vulkan;
  if (!kind) {
    std::string error = "the GPU layer is not using the OpenGL back end";
    KX_ERROR(kLog, "GPU capture setup failed permanently: {}", error);
    cell.close();
    return tl::unexpected(std::move(error));
  }
  // Frames reach the render device through CPU memory, so any device of
  // the back end serves; the name is only reported.
  if (!cell.publish(CaptureBridge{*kind, std::string(backend.name()), std::move(frame_published)})) {
    if (cell.get()) return {};
    return tl::unexpected(std::string("GPU capture warm-up previously failed"));
  }
  KX_INFO(kLog, "GPU capture D3D11+{} bridge ready", backend_name(*kind));
  return {};
}

}  // namespace kx::tarvel::gpu_capture
