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
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "engine/render/render_backend.hpp"
#include "engine_spirv.hpp"
#include "render/shader_blocks.hpp"
#include "vk_context.hpp"
#include "vk_frame.hpp"
#include "vk_swapchain.hpp"

namespace kx::engine {

std::unique_ptr<RenderBackend> make_vulkan_backend_or_null(std::string& error);

namespace {

using namespace vk;
using shader_blocks::DrawBlock;
using shader_blocks::GridBlock;
using shader_blocks::LineInstance;
using shader_blocks::ResolveBlock;
using shader_blocks::ScreenBlock;
using shader_blocks::UiVertex;
using shader_blocks::ViewBlock;

// Two frames of 4K BGRA (33 MB each) fit; larger images get a staging
// buffer of their own.
constexpr VkDeviceSize kUploadRingBytes = 96u << 20;
constexpr std::uint64_t kFrameWaitNs = 30'000'000'000;
// Binding 0 holds the per-pass block (view, grid, screen or resolve), so
// its descriptor covers the largest; binding 1 the per-draw block.
constexpr VkDeviceSize kBlock0Range = sizeof(GridBlock);
constexpr VkDeviceSize kBlock1Range = sizeof(DrawBlock);

// OpenGL clip space (z from -w to w) to Vulkan's (z from 0 to w).
glm::mat4 clip_correction() {
  glm::mat4 m(1.0f);
  m[2][2] = 0.5f;
  m[3][2] = 0.5f;
  return m;
}
const glm::mat4 kClipCorrection = clip_correction();

enum class Program : std::uint8_t { MeshOpaque, MeshBlend, Grid, Line, Ui, Gui, Resolve };

bool draws_scene(Program p) { return p != Program::Gui && p != Program::Resolve; }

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
  TextureFormat source_format = TextureFormat::Rgba8UnormSrgb;
  bool render_target = false;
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

std::uint64_t target_key(const TargetId& t) {
  return t.kind == TargetId::Kind::Window ? (t.window.to_bits() << 1) : ((t.image.to_bits() << 1) | 1);
}

VkFormat sampled_format(const Image& image) {
  if (image.format == TextureFormat::Rgba8Unorm) return VK_FORMAT_R8G8B8A8_UNORM;
  // BGRA is stored as it comes; the format swaps the channels when sampled.
  if (image.format == TextureFormat::Bgra8UnormSrgb && !image.usage.render_target) return VK_FORMAT_B8G8R8A8_SRGB;
  return VK_FORMAT_R8G8B8A8_SRGB;
}

VkViewport flipped_viewport(std::uint32_t width, std::uint32_t height) {
  return VkViewport{0.0f, static_cast<float>(height), static_cast<float>(width), -static_cast<float>(height), 0.0f,
                    1.0f};
}

void destroy(const Context& ctx, GpuMesh& m) {
  ctx.destroy(m.vertices);
  ctx.destroy(m.indices);
  m = {};
}

void destroy(const Context& ctx, GpuImage& i) {
  if (i.attachment_view != VK_NULL_HANDLE && i.attachment_view != i.view) {
    vkDestroyImageView(ctx.device, i.attachment_view, nullptr);
  }
  if (i.view != VK_NULL_HANDLE) vkDestroyImageView(ctx.device, i.view, nullptr);
  ctx.destroy(i.memory);
  i = {};
}

void destroy(const Context& ctx, GpuTarget& t) {
  if (t.color_view != VK_NULL_HANDLE) vkDestroyImageView(ctx.device, t.color_view, nullptr);
  if (t.depth_view != VK_NULL_HANDLE) vkDestroyImageView(ctx.device, t.depth_view, nullptr);
  ctx.destroy(t.color);
  ctx.destroy(t.depth);
  t = {};
}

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

  void write_mesh(AssetId id, const Mesh& mesh) override;
  void remove_mesh(AssetId id) override {
    if (auto it = meshes_.find(id); it != meshes_.end()) {
      retire_resource(it->second);
      meshes_.erase(it);
    }
  }
  void write_image(AssetId id, const Image& image) override;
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
  explicit VulkanBackend(std::unique_ptr<Context> ctx) : ctx_(std::move(ctx)) {}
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
  void retire_resource(T& resource);

  // ---- drawing ----
  VkPipeline pipeline(Program program, VkFormat color);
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
  std::map<std::string_view, VkShaderModule> modules_;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkPipelineCache pipeline_cache_ = VK_NULL_HANDLE;
  std::map<std::pair<Program, VkFormat>, VkPipeline> pipelines_;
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

// ---- set-up ----

void VulkanBackend::init() {
  const VkDevice device = ctx_->device;
  struct Stage {
    std::string_view name;
    std::span<const std::uint32_t> code;
  };
  for (const Stage& s : {Stage{"mesh.vert", spirv::mesh_vert}, Stage{"mesh.frag", spirv::mesh_frag},
                         Stage{"fullscreen.vert", spirv::fullscreen_vert}, Stage{"grid.frag", spirv::grid_frag},
                         Stage{"line.vert", spirv::line_vert}, Stage{"color.frag", spirv::color_frag},
                         Stage{"ui.vert", spirv::ui_vert}, Stage{"ui.frag", spirv::ui_frag},
                         Stage{"gui.vert", spirv::gui_vert}, Stage{"resolve.frag", spirv::resolve_frag}}) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = s.code.size_bytes();
    info.pCode = s.code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule");
    modules_[s.name] = module;
  }

  // One layout for every program: binding 0 the per-pass block, 1 the
  // per-draw block (both dynamic offsets into the frame's memory), 2 the
  // texture.
  const VkDescriptorSetLayoutBinding bindings[] = {
      {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
       nullptr},
      {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
       nullptr},
      {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
  VkDescriptorSetLayoutCreateInfo set_info{};
  set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  set_info.bindingCount = 3;
  set_info.pBindings = bindings;
  check(vkCreateDescriptorSetLayout(device, &set_info, nullptr, &set_layout_), "vkCreateDescriptorSetLayout");
  VkPipelineLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &set_layout_;
  check(vkCreatePipelineLayout(device, &layout_info, nullptr, &pipeline_layout_), "vkCreatePipelineLayout");
  VkPipelineCacheCreateInfo cache_info{};
  cache_info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  check(vkCreatePipelineCache(device, &cache_info, nullptr, &pipeline_cache_), "vkCreatePipelineCache");

  for (auto [sampler, filter] : {std::pair{&linear_, VK_FILTER_LINEAR}, std::pair{&nearest_, VK_FILTER_NEAREST}}) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = filter;
    info.minFilter = filter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.maxLod = 0.0f;
    check(vkCreateSampler(device, &info, nullptr, sampler), "vkCreateSampler");
  }

  for (FrameSlot& s : slots_) {
    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool.queueFamilyIndex = ctx_->queue_family;
    check(vkCreateCommandPool(device, &pool, nullptr, &s.pool), "vkCreateCommandPool");
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = s.pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    check(vkAllocateCommandBuffers(device, &alloc, &s.commands), "vkAllocateCommandBuffers");
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    check(vkCreateFence(device, &fence, nullptr, &s.done), "vkCreateFence");
  }
  ring_ = std::make_unique<UploadRing>(*ctx_, kUploadRingBytes);

  Image white = Image::filled(1, 1, TextureFormat::Rgba8Unorm, {255, 255, 255, 255});
  if (!create_image(white_, white, VK_FORMAT_R8G8B8A8_UNORM) || !upload(white_, white.data.data(), 4)) {
    kx::fatal("Vulkan: the 1x1 white texture cannot be made");
  }
  KX_INFO(kLog, "Vulkan device: {} (Vulkan {}.{}); image uploads through a {} MB staging ring",
          ctx_->properties.deviceName, VK_API_VERSION_MAJOR(ctx_->properties.apiVersion),
          VK_API_VERSION_MINOR(ctx_->properties.apiVersion), kUploadRingBytes >> 20);
}

VulkanBackend::~VulkanBackend() {
  const VkDevice device = ctx_->device;
  vkDeviceWaitIdle(device);
  windows_.clear();
  for (auto& [id, m] : meshes_) destroy(*ctx_, m);
  for (auto& [id, i] : images_) destroy(*ctx_, i);
  for (auto& [key, t] : targets_) destroy(*ctx_, t);
  destroy(*ctx_, white_);
  for (FrameSlot& s : slots_) {
    for (auto& f : s.retired) f();
    s.stream.destroy(*ctx_);
    s.descriptors.destroy(*ctx_);
    vkDestroyCommandPool(device, s.pool, nullptr);
    vkDestroyFence(device, s.done, nullptr);
  }
  if (ring_) ring_->destroy(*ctx_);
  for (auto& [key, p] : pipelines_) vkDestroyPipeline(device, p, nullptr);
  vkDestroyPipelineCache(device, pipeline_cache_, nullptr);
  vkDestroyPipelineLayout(device, pipeline_layout_, nullptr);
  vkDestroyDescriptorSetLayout(device, set_layout_, nullptr);
  for (auto& [name, m] : modules_) vkDestroyShaderModule(device, m, nullptr);
  vkDestroySampler(device, linear_, nullptr);
  vkDestroySampler(device, nearest_, nullptr);
}

// ---- frames ----

void VulkanBackend::begin_frame() {
  FrameSlot& s = slot();
  if (s.recording) return;
  wait_slot(current_);
  check(vkResetCommandPool(ctx_->device, s.pool, 0), "vkResetCommandPool");
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  check(vkBeginCommandBuffer(s.commands, &begin), "vkBeginCommandBuffer");
  s.recording = true;
}

void VulkanBackend::wait_slot(std::uint32_t index) {
  FrameSlot& s = slots_[index];
  if (s.pending) {
    const VkResult r = vkWaitForFences(ctx_->device, 1, &s.done, VK_TRUE, kFrameWaitNs);
    if (r == VK_TIMEOUT) kx::fatal("Vulkan: the GPU did not finish a frame within 30 s");
    check(r, "vkWaitForFences");
    check(vkResetFences(ctx_->device, 1, &s.done), "vkResetFences");
    s.pending = false;
  }
  for (auto& f : s.retired) f();
  s.retired.clear();
  s.stream.reset();
  s.descriptors.reset(*ctx_);
  s.sets.clear();
  if (ring_) ring_->release(index);
}

template <class T>
void VulkanBackend::retire_resource(T& resource) {
  retire([ctx = ctx_.get(), r = resource]() mutable { destroy(*ctx, r); });
  resource = {};
}

// ---- assets ----

void VulkanBackend::write_mesh(AssetId id, const Mesh& mesh) {
  if (!mesh.is_valid()) {
    KX_ERROR(kLog, "mesh {}v{} is not a valid triangle list; not drawn", id.index, id.generation);
    remove_mesh(id);
    return;
  }
  std::vector<float> vertices;
  vertices.reserve(mesh.positions.size() * 8);
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const Vec3& p = mesh.positions[i];
    const Vec3 n = mesh.normals.empty() ? Vec3(0, 1, 0) : mesh.normals[i];
    const glm::vec2 uv = mesh.uvs.empty() ? glm::vec2(0) : mesh.uvs[i];
    vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
  }
  GpuMesh m;
  m.indexed = !mesh.indices.empty();
  m.count = static_cast<std::uint32_t>(m.indexed ? mesh.indices.size() : mesh.positions.size());
  bool ok = true;
  if (!vertices.empty()) {
    auto vb = ctx_->create_buffer(vertices.size() * sizeof(float), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, HostAccess::Write);
    ok = vb.has_value();
    if (vb) {
      m.vertices = *vb;
      std::memcpy(m.vertices.mapped, vertices.data(), vertices.size() * sizeof(float));
    }
  }
  if (ok && m.indexed) {
    auto ib = ctx_->create_buffer(mesh.indices.size() * sizeof(std::uint32_t), VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                                  HostAccess::Write);
    ok = ib.has_value();
    if (ib) {
      m.indices = *ib;
      std::memcpy(m.indices.mapped, mesh.indices.data(), mesh.indices.size() * sizeof(std::uint32_t));
    }
  }
  remove_mesh(id);
  if (!ok) {
    KX_ERROR(kLog, "no GPU memory for mesh {}v{}; not drawn", id.index, id.generation);
    ctx_->destroy(m.vertices);
    return;
  }
  meshes_[id] = m;
}

bool VulkanBackend::create_image(GpuImage& g, const Image& image, VkFormat format) {
  const bool target = image.usage.render_target;
  const bool srgb = format == VK_FORMAT_R8G8B8A8_SRGB || format == VK_FORMAT_B8G8R8A8_SRGB;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.flags = target && srgb ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {image.width, image.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
               (target ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  auto memory = ctx_->create_image(info);
  if (!memory) {
    KX_ERROR(kLog, "image of {}x{} cannot be created ({}); not drawn", image.width, image.height,
             result_name(memory.error()));
    return false;
  }
  g.memory = *memory;
  g.format = format;
  g.view = ctx_->create_view(g.memory.image, format, VK_IMAGE_ASPECT_COLOR_BIT);
  g.attachment_view = !target ? VK_NULL_HANDLE
                      : srgb  ? ctx_->create_view(g.memory.image, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT)
                              : g.view;
  g.width = image.width;
  g.height = image.height;
  g.source_format = image.format;
  g.render_target = target;
  g.ready = target;
  g.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (target) {
    // Defined content (transparent black) until a camera draws into it.
    begin_frame();
    barrier(cmd(), {g.memory.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                    VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT});
    const VkClearColorValue clear{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd(), g.memory.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
    barrier(cmd(), {g.memory.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                    VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                    VK_ACCESS_2_SHADER_SAMPLED_READ_BIT});
    g.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  }
  return true;
}

bool VulkanBackend::upload(GpuImage& g, const std::uint8_t* pixels, std::size_t bytes) {
  begin_frame();
  VkBuffer source = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  std::optional<VkDeviceSize> region;
  if (ring_) region = ring_->reserve(bytes, current_, [this](std::uint32_t other) { wait_slot(other); });
  if (region) {
    std::memcpy(ring_->data() + *region, pixels, bytes);
    source = ring_->buffer();
    offset = *region;
  } else {
    auto staging = ctx_->create_buffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, HostAccess::Write);
    if (!staging) {
      KX_ERROR(kLog, "no staging memory for an image of {}x{} ({})", g.width, g.height, result_name(staging.error()));
      return false;
    }
    std::memcpy(staging->mapped, pixels, bytes);
    source = staging->buffer;
    retire([ctx = ctx_.get(), b = *staging]() mutable { ctx->destroy(b); });
  }
  // The whole image is replaced: its old content is not needed, but the
  // previous frame may still sample it.
  barrier(cmd(), {g.memory.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                  VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT});
  VkBufferImageCopy copy{};
  copy.bufferOffset = offset;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {g.width, g.height, 1};
  vkCmdCopyBufferToImage(cmd(), source, g.memory.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  barrier(cmd(), {g.memory.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                  VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT});
  g.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  return true;
}

void VulkanBackend::write_image(AssetId id, const Image& image) {
  const std::uint32_t limit = ctx_->properties.limits.maxImageDimension2D;
  if (image.width == 0 || image.height == 0 || image.width > limit || image.height > limit) {
    if (image.width != 0 || image.height != 0) {
      KX_ERROR(kLog, "image of {}x{} exceeds the GPU's limit of {}; not drawn", image.width, image.height, limit);
    }
    remove_image(id);
    return;
  }
  const VkFormat format = sampled_format(image);
  auto it = images_.find(id);
  if (it == images_.end() || it->second.width != image.width || it->second.height != image.height ||
      it->second.format != format || it->second.render_target != image.usage.render_target) {
    remove_image(id);
    GpuImage fresh;
    if (!create_image(fresh, image, format)) return;
    it = images_.emplace(id, fresh).first;
  }
  GpuImage& g = it->second;
  g.linear_filter = image.linear_filter;
  if (!image.has_pixels()) return;
  if (upload(g, image.data.data(), image.byte_size())) g.ready = true;
}

// ---- pipelines ----

VkPipeline VulkanBackend::pipeline(Program program, VkFormat color) {
  auto& slot_ref = pipelines_[{program, color}];
  if (slot_ref != VK_NULL_HANDLE) return slot_ref;

  std::string_view vs, fs;
  std::vector<VkVertexInputBindingDescription> vbind;
  std::vector<VkVertexInputAttributeDescription> vattr;
  bool blend = true;
  switch (program) {
    case Program::MeshOpaque:
    case Program::MeshBlend:
      vs = "mesh.vert";
      fs = "mesh.frag";
      blend = program == Program::MeshBlend;
      vbind = {{0, 8 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX}};
      vattr = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
               {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
               {2, 0, VK_FORMAT_R32G32_SFLOAT, 24}};
      break;
    case Program::Grid:
      vs = "fullscreen.vert";
      fs = "grid.frag";
      break;
    case Program::Line:
      vs = "line.vert";
      fs = "color.frag";
      vbind = {{0, sizeof(LineInstance), VK_VERTEX_INPUT_RATE_INSTANCE}};
      vattr = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
               {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
               {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 24},
               {3, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 40},
               {4, 0, VK_FORMAT_R32_SFLOAT, 56}};
      break;
    case Program::Ui:
      vs = "ui.vert";
      fs = "ui.frag";
      vbind = {{0, sizeof(UiVertex), VK_VERTEX_INPUT_RATE_VERTEX}};
      vattr = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
               {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
               {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16}};
      break;
    case Program::Gui:
      vs = "gui.vert";
      fs = "ui.frag";
      vbind = {{0, sizeof(GuiVertex), VK_VERTEX_INPUT_RATE_VERTEX}};
      vattr = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
               {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
               {2, 0, VK_FORMAT_R8G8B8A8_UNORM, 16}};
      break;
    case Program::Resolve:
      vs = "fullscreen.vert";
      fs = "resolve.frag";
      blend = false;
      break;
  }
  VkPipelineShaderStageCreateInfo stages[2]{};
  for (int i = 0; i < 2; ++i) {
    stages[i].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[i].module = modules_.at(i == 0 ? vs : fs);
    stages[i].pName = "main";
  }
  VkPipelineVertexInputStateCreateInfo vertex{};
  vertex.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertex.vertexBindingDescriptionCount = static_cast<std::uint32_t>(vbind.size());
  vertex.pVertexBindingDescriptions = vbind.data();
  vertex.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(vattr.size());
  vertex.pVertexAttributeDescriptions = vattr.data();
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  depth.depthCompareOp = VK_COMPARE_OP_LESS;
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.blendEnable = blend ? VK_TRUE : VK_FALSE;
  attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  attachment.colorBlendOp = VK_BLEND_OP_ADD;
  attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  VkPipelineColorBlendStateCreateInfo blend_state{};
  blend_state.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend_state.attachmentCount = 1;
  blend_state.pAttachments = &attachment;
  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT,          VK_DYNAMIC_STATE_SCISSOR,
                                           VK_DYNAMIC_STATE_CULL_MODE,         VK_DYNAMIC_STATE_FRONT_FACE,
                                           VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE, VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = static_cast<std::uint32_t>(std::size(dynamic_states));
  dynamic.pDynamicStates = dynamic_states;
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &color;
  rendering.depthAttachmentFormat = draws_scene(program) ? ctx_->depth_format : VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &vertex;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = draws_scene(program) ? &depth : nullptr;
  info.pColorBlendState = &blend_state;
  info.pDynamicState = &dynamic;
  info.layout = pipeline_layout_;
  check(vkCreateGraphicsPipelines(ctx_->device, pipeline_cache_, 1, &info, nullptr, &slot_ref),
        "vkCreateGraphicsPipelines");
  return slot_ref;
}

void VulkanBackend::bind_pipeline(Program program, VkFormat color, bool depth_test, bool depth_write) {
  vkCmdBindPipeline(cmd(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline(program, color));
  vkCmdSetCullMode(cmd(), VK_CULL_MODE_NONE);
  vkCmdSetFrontFace(cmd(), VK_FRONT_FACE_COUNTER_CLOCKWISE);
  vkCmdSetDepthTestEnable(cmd(), depth_test ? VK_TRUE : VK_FALSE);
  vkCmdSetDepthWriteEnable(cmd(), depth_write ? VK_TRUE : VK_FALSE);
}

void VulkanBackend::bind_set(const StreamBuffer::Slice& b0, const StreamBuffer::Slice& b1, VkImageView view,
                             VkSampler sampler) {
  FrameSlot& s = slot();
  const FrameSlot::SetKey key{b0.buffer, b1.buffer, view, sampler};
  VkDescriptorSet set = VK_NULL_HANDLE;
  for (const auto& [k, v] : s.sets) {
    if (k == key) {
      set = v;
      break;
    }
  }
  if (set == VK_NULL_HANDLE) {
    set = s.descriptors.allocate(*ctx_, set_layout_);
    const VkDescriptorBufferInfo buffers[] = {{b0.buffer, 0, kBlock0Range}, {b1.buffer, 0, kBlock1Range}};
    const VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet writes[3]{};
    for (std::uint32_t i = 0; i < 3; ++i) {
      writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      writes[i].dstSet = set;
      writes[i].dstBinding = i;
      writes[i].descriptorCount = 1;
      writes[i].descriptorType = i < 2 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
      if (i < 2) {
        writes[i].pBufferInfo = &buffers[i];
      } else {
        writes[i].pImageInfo = &image;
      }
    }
    vkUpdateDescriptorSets(ctx_->device, 3, writes, 0, nullptr);
    s.sets.emplace_back(key, set);
  }
  const std::uint32_t offsets[] = {static_cast<std::uint32_t>(b0.offset), static_cast<std::uint32_t>(b1.offset)};
  vkCmdBindDescriptorSets(cmd(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &set, 2, offsets);
}

std::pair<VkImageView, VkSampler> VulkanBackend::texture_or_white(const std::optional<AssetId>& id) const {
  if (id) {
    auto it = images_.find(*id);
    if (it != images_.end() && it->second.ready) {
      return {it->second.view, it->second.linear_filter ? linear_ : nearest_};
    }
  }
  return {white_.view, linear_};
}

// ---- scene passes ----

GpuTarget& VulkanBackend::ensure_target(const TargetId& id, glm::uvec2 size, bool hdr) {
  GpuTarget& t = targets_[target_key(id)];
  if (t.color.image != VK_NULL_HANDLE && t.width == size.x && t.height == size.y && t.hdr == hdr) return t;
  if (t.color.image != VK_NULL_HANDLE) retire_resource(t);
  t.width = size.x;
  t.height = size.y;
  t.hdr = hdr;
  t.format = hdr ? VK_FORMAT_R16G16B16A16_SFLOAT : VK_FORMAT_R8G8B8A8_SRGB;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = t.format;
  info.extent = {size.x, size.y, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  auto color = ctx_->create_image(info);
  if (!color) check(color.error(), "colour buffer allocation");
  info.format = ctx_->depth_format;
  info.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  auto depth = ctx_->create_image(info);
  if (!depth) check(depth.error(), "depth buffer allocation");
  t.color = *color;
  t.depth = *depth;
  t.color_view = ctx_->create_view(t.color.image, t.format, VK_IMAGE_ASPECT_COLOR_BIT);
  t.depth_view = ctx_->create_view(t.depth.image, ctx_->depth_format, VK_IMAGE_ASPECT_DEPTH_BIT);
  t.layout = VK_IMAGE_LAYOUT_UNDEFINED;
  return t;
}

void VulkanBackend::record_target(GpuTarget& t, const TargetId& id, const RenderFrame& frame) {
  const bool fresh = t.layout == VK_IMAGE_LAYOUT_UNDEFINED;
  barrier(cmd(), {t.color.image, VK_IMAGE_ASPECT_COLOR_BIT, t.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT});
  barrier(cmd(), {t.depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                  VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                  VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                  VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT});
  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = t.color_view;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  // A view without a clear colour keeps what is there: last frame's
  // picture, or transparent black in a new buffer.
  color.loadOp = fresh ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.clearValue.color = VkClearColorValue{{0.0f, 0.0f, 0.0f, 0.0f}};
  VkRenderingAttachmentInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  depth.imageView = t.depth_view;
  depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
  depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  depth.clearValue.depthStencil = {1.0f, 0};
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {t.width, t.height}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &color;
  rendering.pDepthAttachment = &depth;
  vkCmdBeginRendering(cmd(), &rendering);
  for (const ExtractedView& v : frame.views) {
    if (v.target == id) record_view(v, t);
  }
  vkCmdEndRendering(cmd());
  barrier(cmd(), {t.color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT});
  t.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

void VulkanBackend::record_view(const ExtractedView& view, const GpuTarget& t) {
  const VkViewport viewport = flipped_viewport(view.target_size.x, view.target_size.y);
  const VkRect2D scissor{{0, 0}, {t.width, t.height}};
  vkCmdSetViewport(cmd(), 0, 1, &viewport);
  vkCmdSetScissor(cmd(), 0, 1, &scissor);
  // Each view clears depth, and colour when it has a clear colour.
  VkClearAttachment clears[2]{};
  std::uint32_t clear_count = 0;
  clears[clear_count].aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
  clears[clear_count++].clearValue.depthStencil = {1.0f, 0};
  if (view.clear) {
    clears[clear_count].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    clears[clear_count].colorAttachment = 0;
    clears[clear_count++].clearValue.color = VkClearColorValue{{view.clear->r, view.clear->g, view.clear->b, view.clear->a}};
  }
  const VkClearRect rect{scissor, 0, 1};
  vkCmdClearAttachments(cmd(), clear_count, clears, 1, &rect);

  const auto view_block = block(shader_blocks::view_block(view, kClipCorrection), kBlock0Range);
  draw_items(view.opaque, false, view_block, t.format);
  draw_grid(view, t.format);
  draw_items(view.transparent, true, view_block, t.format);
  draw_lines(view, view_block, t.format);
  draw_ui(view, t.format);
}

void VulkanBackend::draw_items(const std::vector<DrawItem>& items, bool blended,
                               const StreamBuffer::Slice& view_block, VkFormat format) {
  if (items.empty()) return;
  bind_pipeline(blended ? Program::MeshBlend : Program::MeshOpaque, format, true, !blended);
  for (const DrawItem& item : items) {
    auto mesh = meshes_.find(item.mesh);
    if (mesh == meshes_.end() || mesh->second.count == 0) continue;
    switch (item.material.cull_mode) {
      case CullMode::None: vkCmdSetCullMode(cmd(), VK_CULL_MODE_NONE); break;
      case CullMode::Back: vkCmdSetCullMode(cmd(), VK_CULL_MODE_BACK_BIT); break;
      case CullMode::Front: vkCmdSetCullMode(cmd(), VK_CULL_MODE_FRONT_BIT); break;
    }
    const auto draw = block(shader_blocks::draw_block(item), kBlock1Range);
    const auto [view, sampler] = texture_or_white(item.material.base_color_texture);
    bind_set(view_block, draw, view, sampler);
    const VkDeviceSize zero = 0;
    vkCmdBindVertexBuffers(cmd(), 0, 1, &mesh->second.vertices.buffer, &zero);
    if (mesh->second.indexed) {
      vkCmdBindIndexBuffer(cmd(), mesh->second.indices.buffer, 0, VK_INDEX_TYPE_UINT32);
      vkCmdDrawIndexed(cmd(), mesh->second.count, 1, 0, 0, 0);
    } else {
      vkCmdDraw(cmd(), mesh->second.count, 1, 0, 0);
    }
  }
}

void VulkanBackend::draw_grid(const ExtractedView& view, VkFormat format) {
  if (!view.grid) return;
  bind_pipeline(Program::Grid, format, true, false);
  const auto grid = block(shader_blocks::grid_block(view, kClipCorrection), kBlock0Range);
  bind_set(grid, grid, white_.view, linear_);
  vkCmdDraw(cmd(), 3, 1, 0, 0);
}

void VulkanBackend::draw_lines(const ExtractedView& view, const StreamBuffer::Slice& view_block, VkFormat format) {
  if (view.lines.empty()) return;
  const shader_blocks::LineSets sets = shader_blocks::line_sets(view);
  bind_pipeline(Program::Line, format, true, false);
  bind_set(view_block, view_block, white_.view, linear_);
  for (const auto* set : {&sets.tested, &sets.on_top}) {
    if (set->empty()) continue;
    vkCmdSetDepthTestEnable(cmd(), set == &sets.tested ? VK_TRUE : VK_FALSE);
    const auto instances = stream_copy(set->data(), set->size() * sizeof(LineInstance));
    vkCmdBindVertexBuffers(cmd(), 0, 1, &instances.buffer, &instances.offset);
    vkCmdDraw(cmd(), 6, static_cast<std::uint32_t>(set->size()), 0, 0);
  }
}

void VulkanBackend::draw_ui(const ExtractedView& view, VkFormat format) {
  if (view.ui.empty()) return;
  const std::vector<UiVertex> vertices = shader_blocks::ui_vertices(view);
  const auto vb = stream_copy(vertices.data(), vertices.size() * sizeof(UiVertex));
  const auto screen = block(ScreenBlock{glm::vec4(view.target_size.x, view.target_size.y, 0, 0)}, kBlock0Range);
  bind_pipeline(Program::Ui, format, false, false);
  vkCmdBindVertexBuffers(cmd(), 0, 1, &vb.buffer, &vb.offset);
  // Runs of quads with the same texture in one draw.
  shader_blocks::for_each_ui_run(view, [&](const std::optional<AssetId>& texture, std::size_t begin, std::size_t end) {
    const auto [tex_view, sampler] = texture_or_white(texture);
    bind_set(screen, screen, tex_view, sampler);
    vkCmdDraw(cmd(), static_cast<std::uint32_t>((end - begin) * 6), 1, static_cast<std::uint32_t>(begin * 6), 0);
  });
}

void VulkanBackend::draw_resolve(VkFormat format, VkImageView source, std::uint32_t width, std::uint32_t height) {
  bind_pipeline(Program::Resolve, format, false, false);
  const VkViewport viewport = flipped_viewport(width, height);
  const VkRect2D scissor{{0, 0}, {width, height}};
  vkCmdSetViewport(cmd(), 0, 1, &viewport);
  vkCmdSetScissor(cmd(), 0, 1, &scissor);
  // Rows flipped: with the flipped viewport the source's row 0 (its top)
  // must land on the target's row 0.
  const auto resolve = block(ResolveBlock{glm::ivec4(1, 0, 0, 0)}, kBlock0Range);
  bind_set(resolve, resolve, source, nearest_);
  vkCmdDraw(cmd(), 3, 1, 0, 0);
}

void VulkanBackend::resolve_into_image(GpuImage& image, const GpuTarget& t) {
  barrier(cmd(), {image.memory.image, VK_IMAGE_ASPECT_COLOR_BIT, image.layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                  VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT});
  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = image.attachment_view;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  color.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {image.width, image.height}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &color;
  vkCmdBeginRendering(cmd(), &rendering);
  draw_resolve(VK_FORMAT_R8G8B8A8_UNORM, t.color_view, image.width, image.height);
  vkCmdEndRendering(cmd());
  barrier(cmd(), {image.memory.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                  VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT});
  image.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// ---- windows ----

void VulkanBackend::draw_gui(const GuiDrawList& list, VkFormat format, VkExtent2D extent) {
  if (list.commands.empty() || list.vertices.empty() || list.indices.empty()) return;
  const auto vb = stream_copy(list.vertices.data(), list.vertices.size() * sizeof(GuiVertex));
  const auto ib = stream_copy(list.indices.data(), list.indices.size() * sizeof(std::uint32_t));
  const auto screen =
      block(ScreenBlock{glm::vec4(static_cast<float>(extent.width), static_cast<float>(extent.height), 0, 0)},
            kBlock0Range);
  bind_pipeline(Program::Gui, format, false, false);
  const VkViewport viewport = flipped_viewport(extent.width, extent.height);
  vkCmdSetViewport(cmd(), 0, 1, &viewport);
  vkCmdBindVertexBuffers(cmd(), 0, 1, &vb.buffer, &vb.offset);
  vkCmdBindIndexBuffer(cmd(), ib.buffer, ib.offset, VK_INDEX_TYPE_UINT32);
  for (const GuiCommand& c : list.commands) {
    const float x0 = std::max(c.clip.x, 0.0f), y0 = std::max(c.clip.y, 0.0f);
    const float x1 = std::min(c.clip.z, static_cast<float>(extent.width));
    const float y1 = std::min(c.clip.w, static_cast<float>(extent.height));
    if (x1 <= x0 || y1 <= y0 || c.index_count == 0) continue;
    if (!shader_blocks::gui_command_in_bounds(list, c)) continue;
    // Scissor rectangles count from the top left, as GUI clip rectangles do.
    const VkRect2D scissor{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                           {static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)}};
    vkCmdSetScissor(cmd(), 0, 1, &scissor);
    const auto [view, sampler] = texture_or_white(c.texture);
    bind_set(screen, screen, view, sampler);
    vkCmdDrawIndexed(cmd(), c.index_count, 1, c.index_offset, static_cast<std::int32_t>(c.vertex_offset), 0);
  }
}

std::optional<PendingReadback> VulkanBackend::copy_out(VkImage image, VkImageLayout layout, std::uint32_t width,
                                                       std::uint32_t height, bool bgra) {
  auto buffer = ctx_->create_buffer(VkDeviceSize{width} * height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                    HostAccess::Read);
  if (!buffer) {
    KX_ERROR(kLog, "no memory to read back {}x{} pixels ({})", width, height, result_name(buffer.error()));
    return std::nullopt;
  }
  barrier(cmd(), {image, VK_IMAGE_ASPECT_COLOR_BIT, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                  VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
                  VK_ACCESS_2_TRANSFER_READ_BIT});
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(cmd(), image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->buffer, 1, &copy);
  return PendingReadback{nullptr, *buffer, width, height, bgra};
}

WindowSurface& VulkanBackend::window_surface(const ExtractedWindow& w) {
  auto* handle = static_cast<GLFWwindow*>(w.glfw_window);
  auto it = windows_.find(w.entity);
  if (it != windows_.end() && it->second->window() == handle) return *it->second;
  if (it != windows_.end()) windows_.erase(it);
  auto surface = WindowSurface::create(*ctx_, handle);
  // Without its surface a window can show nothing: the program cannot do
  // what it is for.
  if (!surface) kx::fatal(fmt::format("the window cannot be drawn with Vulkan: {}", surface.error()));
  return *(windows_[w.entity] = std::move(*surface));
}

void VulkanBackend::record_window(WindowSurface& surface, std::uint32_t index, const ExtractedWindow& w,
                                  const RenderFrame& frame, std::vector<PendingReadback>& readbacks) {
  const VkImage image = surface.image(index);
  const VkExtent2D extent = surface.extent();
  barrier(cmd(), {image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_NONE,
                  VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT});
  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = surface.view(index);
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;  // black where no camera draws
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.clearValue.color = VkClearColorValue{{0.0f, 0.0f, 0.0f, 1.0f}};
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, extent};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &color;
  vkCmdBeginRendering(cmd(), &rendering);
  if (auto t = targets_.find(target_key(TargetId{TargetId::Kind::Window, w.entity, {}})); t != targets_.end()) {
    draw_resolve(surface.format(), t->second.color_view, extent.width, extent.height);
  }
  for (const GuiDrawList& list : frame.gui) {
    if (list.window == w.entity) draw_gui(list, surface.format(), extent);
  }
  vkCmdEndRendering(cmd());

  VkImageLayout layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  for (const ReadbackRequest& r : frame.readbacks) {
    if (r.target.kind != TargetId::Kind::Window || r.target.window != w.entity || !r.deliver) continue;
    std::optional<PendingReadback> copy;
    if (surface.can_read_back()) {
      copy = copy_out(image, layout, extent.width, extent.height, surface.format() == VK_FORMAT_B8G8R8A8_UNORM);
      layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    } else {
      KX_WARN(kLog, "this window's images cannot be read back");
    }
    if (copy) {
      copy->request = &r;
      readbacks.push_back(*copy);
    } else {
      r.deliver(std::nullopt);
    }
  }
  barrier(cmd(), {image, VK_IMAGE_ASPECT_COLOR_BIT, layout, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                  VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_COPY_BIT,
                  VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE});
}

// ---- the frame ----

void VulkanBackend::render(const RenderFrame& frame) {
  // Windows that are gone take their surfaces with them.
  for (auto it = windows_.begin(); it != windows_.end();) {
    const bool listed = std::any_of(frame.windows.begin(), frame.windows.end(),
                                    [&](const ExtractedWindow& w) { return w.entity == it->first; });
    it = listed ? std::next(it) : windows_.erase(it);
  }
  begin_frame();
  for (auto it = targets_.begin(); it != targets_.end();) {
    const bool used = std::any_of(frame.views.begin(), frame.views.end(),
                                  [&](const ExtractedView& v) { return target_key(v.target) == it->first; });
    if (!used) {
      retire_resource(it->second);
      it = targets_.erase(it);
    } else {
      ++it;
    }
  }

  // Scene passes, target by target in order of first appearance.
  std::vector<TargetId> order;
  for (const auto& v : frame.views) {
    if (std::find(order.begin(), order.end(), v.target) == order.end()) order.push_back(v.target);
  }
  for (const TargetId& target : order) {
    bool hdr = false;
    glm::uvec2 size(0);
    for (const auto& v : frame.views) {
      if (v.target == target) {
        hdr = hdr || v.hdr;
        size = v.target_size;
      }
    }
    GpuImage* image = nullptr;
    if (target.kind == TargetId::Kind::Image) {
      auto img = images_.find(target.image);
      if (img == images_.end() || !img->second.render_target) continue;
      image = &img->second;
      size = glm::uvec2(image->width, image->height);
    }
    if (size.x == 0 || size.y == 0) continue;
    GpuTarget& t = ensure_target(target, size, hdr);
    record_target(t, target, frame);
    if (image != nullptr) resolve_into_image(*image, t);
  }

  // Windows: resolve, GUI, read-backs.
  struct Presented {
    Entity window;
    WindowSurface* surface;
    std::uint32_t image;
  };
  std::vector<Presented> presented;
  std::vector<PendingReadback> readbacks;
  for (const ExtractedWindow& ew : frame.windows) {
    WindowSurface& surface = window_surface(ew);
    const auto index = surface.acquire(current_);
    if (!index) continue;
    record_window(surface, *index, ew, frame, readbacks);
    presented.push_back({ew.entity, &surface, *index});
  }
  for (const ReadbackRequest& r : frame.readbacks) {
    if (!r.deliver) continue;
    if (r.target.kind == TargetId::Kind::Image) {
      auto img = images_.find(r.target.image);
      if (img == images_.end() || !img->second.render_target) {
        r.deliver(std::nullopt);
        continue;
      }
      GpuImage& g = img->second;
      auto copy = copy_out(g.memory.image, g.layout, g.width, g.height, false);
      if (!copy) {
        r.deliver(std::nullopt);
        continue;
      }
      barrier(cmd(), {g.memory.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_NONE,
                      VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT});
      g.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      copy->request = &r;
      readbacks.push_back(*copy);
    } else if (std::none_of(presented.begin(), presented.end(),
                            [&](const Presented& p) { return p.window == r.target.window; })) {
      // Not listed, or nothing drawn this frame (no area).
      r.deliver(std::nullopt);
    }
  }

  // Submit: wait for the acquired images, signal their presentation.
  FrameSlot& s = slot();
  check(vkEndCommandBuffer(s.commands), "vkEndCommandBuffer");
  std::vector<VkSemaphoreSubmitInfo> waits, signals;
  for (const Presented& p : presented) {
    VkSemaphoreSubmitInfo wait{};
    wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    wait.semaphore = p.surface->acquired(current_);
    wait.stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    waits.push_back(wait);
    VkSemaphoreSubmitInfo signal{};
    signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
    signal.semaphore = p.surface->drawn(p.image);
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    signals.push_back(signal);
  }
  VkCommandBufferSubmitInfo command{};
  command.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  command.commandBuffer = s.commands;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.waitSemaphoreInfoCount = static_cast<std::uint32_t>(waits.size());
  submit.pWaitSemaphoreInfos = waits.data();
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &command;
  submit.signalSemaphoreInfoCount = static_cast<std::uint32_t>(signals.size());
  submit.pSignalSemaphoreInfos = signals.data();
  check(vkQueueSubmit2(ctx_->queue, 1, &submit, s.done), "vkQueueSubmit2");
  s.recording = false;
  s.pending = true;

  if (!presented.empty()) {
    std::vector<VkSwapchainKHR> swapchains;
    std::vector<std::uint32_t> indices;
    std::vector<VkSemaphore> drawn;
    for (const Presented& p : presented) {
      swapchains.push_back(p.surface->swapchain());
      indices.push_back(p.image);
      drawn.push_back(p.surface->drawn(p.image));
    }
    std::vector<VkResult> results(presented.size(), VK_SUCCESS);
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = static_cast<std::uint32_t>(drawn.size());
    info.pWaitSemaphores = drawn.data();
    info.swapchainCount = static_cast<std::uint32_t>(swapchains.size());
    info.pSwapchains = swapchains.data();
    info.pImageIndices = indices.data();
    info.pResults = results.data();
    vkQueuePresentKHR(ctx_->queue, &info);
    for (std::size_t i = 0; i < presented.size(); ++i) {
      if (results[i] == VK_SUBOPTIMAL_KHR || results[i] == VK_ERROR_OUT_OF_DATE_KHR) {
        presented[i].surface->mark_stale();
      } else {
        check(results[i], "vkQueuePresentKHR");
      }
    }
  }

  if (!readbacks.empty()) {
    wait_slot(current_);
    for (PendingReadback& p : readbacks) {
      ReadbackImage img{p.width, p.height, {}};
      img.rgba.assign(p.buffer.mapped, p.buffer.mapped + std::size_t{p.width} * p.height * 4);
      if (p.bgra) {
        for (std::size_t i = 0; i < img.rgba.size(); i += 4) std::swap(img.rgba[i], img.rgba[i + 2]);
      }
      ctx_->destroy(p.buffer);
      p.request->deliver(std::move(img));
    }
  }
  current_ = (current_ + 1) % kFramesInFlight;
}

}  // namespace

std::unique_ptr<RenderBackend> make_vulkan_backend_or_null(std::string& error) {
  auto backend = VulkanBackend::create();
  if (!backend) {
    error = backend.error();
    return nullptr;
  }
  return std::move(*backend);
}

}  // namespace kx::engine
