#pragma once
// The Vulkan 1.3 back end: dynamic rendering, synchronization2, one
// graphics queue, two frames in flight.
//
// Each frame records one command buffer: the image uploads of the frame
// (through the upload ring), then per target one rendering of all its
// views into the intermediate colour buffer, the resolve into image
// targets, then per window the resolve into the swapchain image and the
// GUI; read-backs copy out at the end and wait for the frame.
//
// Clip space: the shaders get OpenGL's matrices with z remapped from
// -1..1 to 0..1 (`kClipCorrection`), and every pass uses a viewport of
// negative height, so that y points up as in OpenGL and images come out
// with the same orientation and winding. The resolve pass therefore
// always flips its rows: row 0 of every Vulkan image is its top row.
#include <vulkan/vulkan.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/render/render_backend.hpp"
#include "render/frame_plan.hpp"
#include "render/shader_blocks.hpp"
#include "vk_context.hpp"
#include "vk_frame.hpp"
#include "vk_pipelines.hpp"
#include "vk_swapchain.hpp"

namespace kx::engine::vk {

struct GpuMesh {
  Buffer vertices, indices;
  std::uint32_t count = 0;
  bool indexed = false;
};

struct GpuImage {
  ImageMemory memory;
  VkImageView view = VK_NULL_HANDLE;             // sampled
  VkImageView attachment_view = VK_NULL_HANDLE;  // render targets: UNORM, written sRGB-encoded by the resolve
  VkFormat format = VK_FORMAT_UNDEFINED;
  std::uint32_t width = 0, height = 0;
  bool render_target = false;
  bool opaque = false;  // the sampled view reads alpha as 1
  bool ready = false;
  bool linear_filter = true;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

struct GpuTarget {
  ImageMemory color, depth;
  VkImageView color_view = VK_NULL_HANDLE, depth_view = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  std::uint32_t width = 0, height = 0;
  bool hdr = false;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

/// A copy into a host buffer, read once the frame is done.
struct PendingReadback {
  const ReadbackRequest* request = nullptr;
  Buffer buffer;
  std::uint32_t width = 0, height = 0;
  bool bgra = false;
};

using frame_plan::target_key;
void destroy(const Context& ctx, GpuMesh& m);
void destroy(const Context& ctx, GpuImage& i);
void destroy(const Context& ctx, GpuTarget& t);

class VulkanBackend final : public RenderBackend {
 public:
  static tl::expected<std::unique_ptr<VulkanBackend>, std::string> create() {
    auto ctx = Context::create();
    if (!ctx) return tl::unexpected(ctx.error());
    auto backend = std::unique_ptr<VulkanBackend>(new VulkanBackend(std::move(*ctx)));
    backend->init();
    return backend;
  }

  ~VulkanBackend() override;

  std::string_view name() const override { return "Vulkan"; }
  SurfaceRequirements surface_requirements() const override { return SurfaceRequirements{false, nullptr}; }
  bool pipelines_ready() const override { return true; }
  /// FIFO presentation waits for the display, except on a CPU device
  /// (lavapipe), whose presentation under X does not.
  bool display_paced() const override { return ctx_->properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU; }

  void write_mesh(AssetId id, const Mesh& mesh) override;
  void remove_mesh(AssetId id) override {
    if (auto it = meshes_.find(id); it != meshes_.end()) {
      retire_resource(it->second);
      meshes_.erase(it);
    }
  }
  void write_image(AssetId id, const Image& image) override;
  void write_image_from(AssetId id, const Image& image, std::span<const std::uint8_t> pixels) override;
  void remove_image(AssetId id) override {
    if (auto it = images_.find(id); it != images_.end()) {
      retire_resource(it->second);
      images_.erase(it);
    }
  }
  bool image_ready(AssetId id) const override {
    auto it = images_.find(id);
    return it != images_.end() && it->second.ready;
  }

  void render(const RenderFrame& frame) override;

 private:
  explicit VulkanBackend(std::unique_ptr<Context> ctx)
      : ctx_(std::move(ctx)), pipelines_(std::make_unique<Pipelines>(*ctx_)) {}
  void init();

  // ---- frames ----
  FrameSlot& slot() { return slots_[current_]; }
  VkCommandBuffer cmd() { return slots_[current_].commands; }
  /// Opens the current slot for recording (waiting for its last frame).
  void begin_frame();
  /// Waits until the frame of `index` is done and recycles what it used.
  void wait_slot(std::uint32_t index);
  /// Destroys `what` once the frame being recorded is done.
  void retire(std::function<void()> what) {
    begin_frame();
    slot().retired.push_back(std::move(what));
  }
  template <class T>
  void retire_resource(T& resource) {
    retire([ctx = ctx_.get(), r = resource]() mutable { destroy(*ctx, r); });
    resource = {};
  }

  // ---- drawing ----
  /// Binds `program` with the dynamic state every pipeline shares.
  void bind_pipeline(Program program, VkFormat color, bool depth_test, bool depth_write);
  /// A uniform block in this frame's memory.
  template <class T>
  StreamBuffer::Slice block(const T& value, VkDeviceSize range) {
    const VkDeviceSize align = ctx_->properties.limits.minUniformBufferOffsetAlignment;
    auto s = slot().stream.allocate(*ctx_, std::max<VkDeviceSize>(sizeof(T), range), std::max<VkDeviceSize>(align, 16));
    std::memcpy(s.data, &value, sizeof(T));
    return s;
  }
  /// Vertex or index data in this frame's memory.
  StreamBuffer::Slice stream_copy(const void* data, std::size_t bytes) {
    auto s = slot().stream.allocate(*ctx_, std::max<std::size_t>(bytes, 4), 16);
    std::memcpy(s.data, data, bytes);
    return s;
  }
  void bind_set(const StreamBuffer::Slice& b0, const StreamBuffer::Slice& b1, VkImageView view, VkSampler sampler);
  std::pair<VkImageView, VkSampler> texture_or_white(const std::optional<AssetId>& id) const;

  GpuTarget& ensure_target(const TargetId& id, glm::uvec2 size, bool hdr);
  void record_target(GpuTarget& t, const TargetId& id, const RenderFrame& frame);
  void record_view(const ExtractedView& view, const GpuTarget& t);
  void draw_items(const std::vector<DrawItem>& items, bool blended, const StreamBuffer::Slice& view_block,
                  VkFormat format);
  void draw_grid(const ExtractedView& view, VkFormat format);
  void draw_lines(const ExtractedView& view, const StreamBuffer::Slice& view_block, VkFormat format);
  void draw_ui(const ExtractedView& view, VkFormat format);
  void draw_resolve(VkFormat format, VkImageView source, std::uint32_t width, std::uint32_t height);
  void draw_gui(const GuiDrawList& list, VkFormat format, VkExtent2D extent);
  void resolve_into_image(GpuImage& image, const GpuTarget& t);
  void record_window(WindowSurface& surface, std::uint32_t index, const ExtractedWindow& w, const RenderFrame& frame,
                     std::vector<PendingReadback>& readbacks);
  std::optional<PendingReadback> copy_out(VkImage image, VkImageLayout layout, std::uint32_t width,
                                          std::uint32_t height, bool bgra);
  WindowSurface& window_surface(const ExtractedWindow& w);

  // ---- images ----
  bool create_image(GpuImage& g, const Image& image, VkFormat format);
  bool upload(GpuImage& g, const std::uint8_t* pixels, std::size_t bytes);

  std::unique_ptr<Context> ctx_;
  std::unique_ptr<Pipelines> pipelines_;
  VkSampler linear_ = VK_NULL_HANDLE, nearest_ = VK_NULL_HANDLE;
  GpuImage white_;
  std::array<FrameSlot, kFramesInFlight> slots_{};
  std::uint32_t current_ = 0;
  std::unique_ptr<UploadRing> ring_;
  std::unordered_map<AssetId, GpuMesh> meshes_;
  std::unordered_map<AssetId, GpuImage> images_;
  std::unordered_map<std::uint64_t, GpuTarget> targets_;
  std::unordered_map<Entity, std::unique_ptr<WindowSurface>> windows_;
};

}  // namespace kx::engine::vk
