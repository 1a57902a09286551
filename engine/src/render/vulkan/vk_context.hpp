#pragma once
// The Vulkan instance and device the back end draws with, and the memory
// helpers every other piece uses.
//
// One graphics queue does everything (transfers, drawing, presentation).
// Windows are presented through GLFW's surfaces when a display is there;
// without one the device still renders off-screen.
//
// KX_VULKAN_VALIDATION=1 turns on the Khronos validation layer (Debian's
// vulkan-validationlayers) and routes its messages to the log: errors as
// ERROR lines of engine::render::vulkan, which the tests fail on.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace kx::engine {
class GlfwLibrary;
}

namespace kx::engine::vk {

inline constexpr std::string_view kLog = "engine::render::vulkan";

/// "VK_ERROR_DEVICE_LOST" and so on.
std::string_view result_name(VkResult result);

/// Ends the program with a report naming `what` when `result` is an error.
/// For calls that fail only when the device is lost or memory is gone,
/// where no frame can be drawn any more.
void check(VkResult result, std::string_view what);

/// A buffer with its own memory; `mapped` is set for host-visible buffers
/// (mapped for their whole life).
struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::uint8_t* mapped = nullptr;
  VkDeviceSize size = 0;
};

/// A device-local image with its own memory.
struct ImageMemory {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
};

/// Where a host-visible buffer is read: written by the CPU and read by the
/// GPU (uploads, per-frame data), or the other way round (read-backs).
enum class HostAccess : std::uint8_t { None, Write, Read };

class Context {
 public:
  /// Creates the instance and picks the device: a Vulkan 1.3 device with a
  /// graphics queue (that can present to X11 windows when a display is
  /// there), discrete GPUs first. An error text when there is none.
  static tl::expected<std::unique_ptr<Context>, std::string> create();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  /// Whether windows can be presented (GLFW has a display and the device
  /// has the swapchain extension).
  bool can_present() const { return glfw_ != nullptr; }

  tl::expected<Buffer, VkResult> create_buffer(VkDeviceSize size, VkBufferUsageFlags usage, HostAccess host) const;
  void destroy(Buffer& buffer) const;
  tl::expected<ImageMemory, VkResult> create_image(const VkImageCreateInfo& info) const;
  void destroy(ImageMemory& image) const;
  VkImageView create_view(VkImage image, VkFormat format, VkImageAspectFlags aspect,
                          VkComponentMapping components = {}) const;

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t queue_family = 0;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memory{};
  VkFormat depth_format = VK_FORMAT_UNDEFINED;

 private:
  Context() = default;
  std::optional<std::uint32_t> memory_type(std::uint32_t allowed, VkMemoryPropertyFlags required,
                                           VkMemoryPropertyFlags preferred) const;
  tl::expected<VkDeviceMemory, VkResult> allocate(const VkMemoryRequirements& req, VkMemoryPropertyFlags required,
                                                  VkMemoryPropertyFlags preferred) const;

  std::shared_ptr<GlfwLibrary> glfw_;  // keeps the X connection of surfaces open
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
};

}  // namespace kx::engine::vk
