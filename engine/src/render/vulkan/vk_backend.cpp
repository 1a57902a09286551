// The Vulkan back end's life cycle: set-up, frame slots, assets, and the
// frame (see vk_backend.hpp; the passes are recorded in vk_passes.cpp).
#include "vk_backend.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace kx::engine {

std::unique_ptr<RenderBackend> make_vulkan_backend_or_null(std::string& error);

namespace vk {

namespace {

// Two frames of 4K BGRA (33 MB each) fit; larger images get a staging
// buffer of their own.
constexpr VkDeviceSize kUploadRingBytes = 96u << 20;
constexpr std::uint64_t kFrameWaitNs = 30'000'000'000;
VkFormat sampled_format(const Image& image) {
  if (image.format == TextureFormat::Rgba8Unorm) return VK_FORMAT_R8G8B8A8_UNORM;
  // BGRA is stored as it comes; the format swaps the channels when sampled.
  if (bgr_order(image.format) && !image.usage.render_target) return VK_FORMAT_B8G8R8A8_SRGB;
  return VK_FORMAT_R8G8B8A8_SRGB;
}

// BGRX: the view reads the fourth byte as opaque.
bool opaque_by_view(const Image& image) {
  return image.format == TextureFormat::Bgrx8UnormSrgb && !image.usage.render_target;
}

}  // namespace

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

// ---- set-up ----

void VulkanBackend::init() {
  const VkDevice device = ctx_->device;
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
  pipelines_.reset();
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
  g.opaque = opaque_by_view(image);
  VkComponentMapping components{};
  if (g.opaque) components.a = VK_COMPONENT_SWIZZLE_ONE;
  g.view = ctx_->create_view(g.memory.image, format, VK_IMAGE_ASPECT_COLOR_BIT, components);
  g.attachment_view = !target ? VK_NULL_HANDLE
                      : srgb  ? ctx_->create_view(g.memory.image, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT)
                              : g.view;
  g.width = image.width;
  g.height = image.height;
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
  write_image_from(id, image, image.pixels());
}

void VulkanBackend::write_image_from(AssetId id, const Image& image, std::span<const std::uint8_t> pixels) {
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
      it->second.format != format || it->second.opaque != opaque_by_view(image) ||
      it->second.render_target != image.usage.render_target) {
    remove_image(id);
    GpuImage fresh;
    if (!create_image(fresh, image, format)) return;
    it = images_.emplace(id, fresh).first;
  }
  GpuImage& g = it->second;
  g.linear_filter = image.linear_filter;
  if (pixels.empty() || pixels.size() != image.byte_size()) return;
  if (upload(g, pixels.data(), pixels.size())) g.ready = true;
}

// ---- the frame ----

void VulkanBackend::render(const RenderFrame& frame) {
  // Windows that are gone take their surfaces with them.
  frame_plan::forget_unlisted_windows(windows_, frame);
  begin_frame();
  frame_plan::release_unused_targets(targets_, frame, [&](GpuTarget& t) { retire_resource(t); });

  // Scene passes, target by target in order of first appearance.
  for (const frame_plan::TargetPass& pass : frame_plan::target_passes(frame)) {
    const TargetId& target = pass.target;
    const bool hdr = pass.hdr;
    glm::uvec2 size = pass.size;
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

}  // namespace vk

std::unique_ptr<RenderBackend> make_vulkan_backend_or_null(std::string& error) {
  auto backend = vk::VulkanBackend::create();
  if (!backend) {
    error = backend.error();
    return nullptr;
  }
  return std::move(*backend);
}

}  // namespace kx::engine
