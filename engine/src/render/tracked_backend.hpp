#pragma once
// The render world's view of the back end: every call goes through to the
// real one, and writes and removals of meshes and images are noted, since
// a frame after them must be drawn even when the scene is unchanged (a
// newly captured image under the same handle, say).
#include <memory>
#include <utility>

#include "engine/render/render_backend.hpp"

namespace kx::engine {

class TrackedBackend final : public RenderBackend {
 public:
  explicit TrackedBackend(std::shared_ptr<RenderBackend> inner) : inner_(std::move(inner)) {}

  /// Whether any mesh or image was written or removed since the last call.
  bool take_changes() { return std::exchange(changed_, false); }

  std::string_view name() const override { return inner_->name(); }
  SurfaceRequirements surface_requirements() const override { return inner_->surface_requirements(); }
  void write_mesh(AssetId id, const Mesh& mesh) override {
    changed_ = true;
    inner_->write_mesh(id, mesh);
  }
  void remove_mesh(AssetId id) override {
    changed_ = true;
    inner_->remove_mesh(id);
  }
  void write_image(AssetId id, const Image& image) override {
    changed_ = true;
    inner_->write_image(id, image);
  }
  void write_image_from(AssetId id, const Image& image, std::span<const std::uint8_t> pixels) override {
    changed_ = true;
    inner_->write_image_from(id, image, pixels);
  }
  void remove_image(AssetId id) override {
    changed_ = true;
    inner_->remove_image(id);
  }
  bool image_ready(AssetId id) const override { return inner_->image_ready(id); }
  void render(const RenderFrame& frame) override { inner_->render(frame); }
  bool pipelines_ready() const override { return inner_->pipelines_ready(); }
  bool display_paced() const override { return inner_->display_paced(); }

 private:
  std::shared_ptr<RenderBackend> inner_;
  bool changed_ = false;
};

}  // namespace kx::engine
