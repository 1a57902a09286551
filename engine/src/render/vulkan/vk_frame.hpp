#pragma once
// Per-frame resources of the Vulkan back end: the frame slots (command
// buffer, fence, transient memory, descriptor sets, objects waiting to be
// destroyed), the upload ring that image pixels pass through, and the
// barrier helper.
//
// Two frames are in flight: the CPU records frame N while the GPU may
// still run frame N-1. A slot is reused only after its fence signalled;
// since a fence covers everything submitted before it on the queue, what
// a slot retires can be destroyed then.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "vk_context.hpp"

namespace kx::engine::vk {

inline constexpr std::uint32_t kFramesInFlight = 2;

/// Host-visible memory written once per frame (uniform blocks, vertices),
/// in chunks kept from frame to frame.
class StreamBuffer {
 public:
  struct Slice {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    std::uint8_t* data = nullptr;
  };
  /// `size` bytes at an offset that is a multiple of `align`.
  Slice allocate(const Context& ctx, VkDeviceSize size, VkDeviceSize align);
  /// The frame that used the memory is done.
  void reset();
  void destroy(const Context& ctx);

 private:
  std::vector<Buffer> chunks_;
  std::size_t current_ = 0;
  VkDeviceSize head_ = 0;
};

/// Descriptor sets of one frame, from pools reset when the frame is done.
class DescriptorAllocator {
 public:
  VkDescriptorSet allocate(const Context& ctx, VkDescriptorSetLayout layout);
  void reset(const Context& ctx);
  void destroy(const Context& ctx);

 private:
  std::vector<VkDescriptorPool> pools_;
  std::size_t current_ = 0;
};

struct FrameSlot {
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkFence done = VK_NULL_HANDLE;
  /// Submitted and not yet waited for.
  bool pending = false;
  /// Commands are being recorded.
  bool recording = false;
  StreamBuffer stream;
  DescriptorAllocator descriptors;
  /// Descriptor sets of this frame by what they bind.
  struct SetKey {
    VkBuffer block0, block1;
    VkImageView view;
    VkSampler sampler;
    bool operator==(const SetKey&) const = default;
  };
  std::vector<std::pair<SetKey, VkDescriptorSet>> sets;
  /// Destruction of objects the frame may still use.
  std::vector<std::function<void()>> retired;
};

/// A ring of host-visible memory that image pixels are copied into before
/// the GPU copies them into images. Each region belongs to the frame slot
/// that used it until that slot's frame is done.
class UploadRing {
 public:
  UploadRing(const Context& ctx, VkDeviceSize capacity);
  void destroy(const Context& ctx);
  bool usable() const { return buffer_.mapped != nullptr; }
  VkBuffer buffer() const { return buffer_.buffer; }
  std::uint8_t* data() const { return buffer_.mapped; }
  VkDeviceSize capacity() const { return buffer_.size; }

  /// A free region of `size` bytes for slot `slot`; `wait` is called with
  /// another slot whose frame must finish first (and must `release` it).
  /// Empty when the region cannot fit beside what this frame already uses.
  std::optional<VkDeviceSize> reserve(VkDeviceSize size, std::uint32_t slot,
                                      const std::function<void(std::uint32_t)>& wait);
  /// The frame of `slot` is done: its regions are free.
  void release(std::uint32_t slot);

 private:
  struct Region {
    VkDeviceSize begin, end;
    std::uint32_t slot;
  };
  Buffer buffer_;
  VkDeviceSize head_ = 0;
  std::vector<Region> regions_;
};

/// One image layout transition or memory dependency (synchronization2).
struct ImageBarrier {
  VkImage image = VK_NULL_HANDLE;
  VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageLayout from = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageLayout to = VK_IMAGE_LAYOUT_UNDEFINED;
  VkPipelineStageFlags2 src_stage = VK_PIPELINE_STAGE_2_NONE;
  VkAccessFlags2 src_access = VK_ACCESS_2_NONE;
  VkPipelineStageFlags2 dst_stage = VK_PIPELINE_STAGE_2_NONE;
  VkAccessFlags2 dst_access = VK_ACCESS_2_NONE;
};
void barrier(VkCommandBuffer cmd, const ImageBarrier& b);

}  // namespace kx::engine::vk
