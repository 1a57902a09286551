#include "vk_frame.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "base/log.hpp"

namespace kx::engine::vk {

namespace {

// Per-frame data is small (a few blocks per draw, UI and GUI vertices).
constexpr VkDeviceSize kStreamChunkBytes = 1u << 20;
constexpr std::uint32_t kSetsPerPool = 256;

VkDeviceSize align_up(VkDeviceSize v, VkDeviceSize align) { return (v + align - 1) / align * align; }

}  // namespace

StreamBuffer::Slice StreamBuffer::allocate(const Context& ctx, VkDeviceSize size, VkDeviceSize align) {
  while (current_ < chunks_.size()) {
    const VkDeviceSize begin = align_up(head_, align);
    if (begin + size <= chunks_[current_].size) {
      head_ = begin + size;
      return Slice{chunks_[current_].buffer, begin, chunks_[current_].mapped + begin};
    }
    ++current_;
    head_ = 0;
  }
  auto chunk = ctx.create_buffer(std::max(kStreamChunkBytes, align_up(size, 256)),
                                 VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
                                     VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                                 HostAccess::Write);
  if (!chunk) check(chunk.error(), "per-frame buffer allocation");
  chunks_.push_back(*chunk);
  current_ = chunks_.size() - 1;
  head_ = size;
  return Slice{chunk->buffer, 0, chunk->mapped};
}

void StreamBuffer::reset() {
  current_ = 0;
  head_ = 0;
}

void StreamBuffer::destroy(const Context& ctx) {
  for (Buffer& b : chunks_) ctx.destroy(b);
  chunks_.clear();
  reset();
}

VkDescriptorSet DescriptorAllocator::allocate(const Context& ctx, VkDescriptorSetLayout layout) {
  for (;;) {
    if (current_ == pools_.size()) {
      const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 2 * kSetsPerPool},
                                            {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSetsPerPool}};
      VkDescriptorPoolCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
      info.maxSets = kSetsPerPool;
      info.poolSizeCount = 2;
      info.pPoolSizes = sizes;
      VkDescriptorPool pool = VK_NULL_HANDLE;
      check(vkCreateDescriptorPool(ctx.device, &info, nullptr, &pool), "vkCreateDescriptorPool");
      pools_.push_back(pool);
    }
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = pools_[current_];
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VkResult r = vkAllocateDescriptorSets(ctx.device, &info, &set);
    if (r == VK_SUCCESS) return set;
    if (r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL) check(r, "vkAllocateDescriptorSets");
    ++current_;
  }
}

void DescriptorAllocator::reset(const Context& ctx) {
  for (VkDescriptorPool p : pools_) vkResetDescriptorPool(ctx.device, p, 0);
  current_ = 0;
}

void DescriptorAllocator::destroy(const Context& ctx) {
  for (VkDescriptorPool p : pools_) vkDestroyDescriptorPool(ctx.device, p, nullptr);
  pools_.clear();
  current_ = 0;
}

UploadRing::UploadRing(const Context& ctx, VkDeviceSize capacity) {
  auto b = ctx.create_buffer(capacity, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, HostAccess::Write);
  if (b) {
    buffer_ = *b;
  } else {
    KX_WARN(kLog, "no upload ring ({}); images are uploaded through buffers of their own", result_name(b.error()));
  }
}

void UploadRing::destroy(const Context& ctx) { ctx.destroy(buffer_); }

std::optional<VkDeviceSize> UploadRing::reserve(VkDeviceSize size, std::uint32_t slot,
                                                const std::function<void(std::uint32_t)>& wait) {
  if (!usable() || size > buffer_.size) return std::nullopt;
  VkDeviceSize begin = head_;
  if (begin + size > buffer_.size) begin = 0;
  const VkDeviceSize end = begin + size;
  for (;;) {
    auto it = std::find_if(regions_.begin(), regions_.end(),
                           [&](const Region& r) { return r.begin < end && begin < r.end; });
    if (it == regions_.end()) break;
    // This frame's own uploads fill the ring: the caller stages elsewhere.
    if (it->slot == slot) return std::nullopt;
    wait(it->slot);
  }
  regions_.push_back(Region{begin, end, slot});
  head_ = (end + 255) & ~VkDeviceSize{255};
  return begin;
}

void UploadRing::release(std::uint32_t slot) {
  std::erase_if(regions_, [&](const Region& r) { return r.slot == slot; });
}

void barrier(VkCommandBuffer cmd, const ImageBarrier& b) {
  VkImageMemoryBarrier2 ib{};
  ib.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  ib.srcStageMask = b.src_stage;
  ib.srcAccessMask = b.src_access;
  ib.dstStageMask = b.dst_stage;
  ib.dstAccessMask = b.dst_access;
  ib.oldLayout = b.from;
  ib.newLayout = b.to;
  ib.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  ib.image = b.image;
  ib.subresourceRange = {b.aspect, 0, 1, 0, 1};
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.imageMemoryBarrierCount = 1;
  dep.pImageMemoryBarriers = &ib;
  vkCmdPipelineBarrier2(cmd, &dep);
}

}  // namespace kx::engine::vk
