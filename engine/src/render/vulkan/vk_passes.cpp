// Recording of the Vulkan back end's passes: the scene views of a target,
// the resolves, the GUI and the windows' images, and read-back copies.
#include "vk_backend.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace kx::engine::vk {

using shader_blocks::LineInstance;
using shader_blocks::ResolveBlock;
using shader_blocks::ScreenBlock;
using shader_blocks::UiVertex;

namespace {

// Binding 0 holds the per-pass block (view, grid, screen or resolve), so
// its descriptor covers the largest; binding 1 the per-draw block.
constexpr VkDeviceSize kBlock0Range = sizeof(shader_blocks::GridBlock);
constexpr VkDeviceSize kBlock1Range = sizeof(shader_blocks::DrawBlock);

// OpenGL clip space (z from -w to w) to Vulkan's (z from 0 to w).
glm::mat4 clip_correction() {
  glm::mat4 m(1.0f);
  m[2][2] = 0.5f;
  m[3][2] = 0.5f;
  return m;
}
const glm::mat4 kClipCorrection = clip_correction();

VkViewport flipped_viewport(std::uint32_t width, std::uint32_t height) {
  return VkViewport{0.0f, static_cast<float>(height), static_cast<float>(width), -static_cast<float>(height), 0.0f,
                    1.0f};
}

}  // namespace

void VulkanBackend::bind_pipeline(Program program, VkFormat color, bool depth_test, bool depth_write) {
  vkCmdBindPipeline(cmd(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines_->get(program, color));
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
    set = s.descriptors.allocate(*ctx_, pipelines_->set_layout());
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
  vkCmdBindDescriptorSets(cmd(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipelines_->layout(), 0, 1, &set, 2, offsets);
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

}  // namespace kx::engine::vk
