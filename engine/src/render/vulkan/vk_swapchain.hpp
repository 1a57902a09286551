#pragma once
// A GLFW window's Vulkan surface and swapchain. The swapchain follows the
// window's framebuffer size: it is rebuilt when the size changed or the
// presentation engine reports it out of date.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "vk_context.hpp"
#include "vk_frame.hpp"

struct GLFWwindow;

namespace kx::engine::vk {

class WindowSurface {
 public:
  /// The surface of `window` (created with GLFW_NO_API); an error text
  /// when it cannot be made or the device cannot present to it.
  static tl::expected<std::unique_ptr<WindowSurface>, std::string> create(const Context& ctx, GLFWwindow* window);
  ~WindowSurface();
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  GLFWwindow* window() const { return window_; }

  /// Acquires the next image for frame slot `slot` (signalling
  /// `acquired(slot)`), first rebuilding the swapchain when needed. Empty
  /// when nothing can be drawn now (a zero-sized window, or a swapchain
  /// that stays out of date).
  std::optional<std::uint32_t> acquire(std::uint32_t slot);
  VkSemaphore acquired(std::uint32_t slot) const { return acquired_[slot]; }
  /// Signalled when the image's drawing is done; presentation waits on it.
  VkSemaphore drawn(std::uint32_t image) const { return drawn_[image]; }
  VkImage image(std::uint32_t i) const { return images_[i]; }
  VkImageView view(std::uint32_t i) const { return views_[i]; }
  VkSwapchainKHR swapchain() const { return swapchain_; }
  VkFormat format() const { return format_; }
  VkExtent2D extent() const { return extent_; }
  /// Whether images can be copied out (window read-backs).
  bool can_read_back() const { return can_read_back_; }
  /// The last presentation asks for a new swapchain.
  void mark_stale() { stale_ = true; }

 private:
  WindowSurface(const Context& ctx, GLFWwindow* window) : ctx_(ctx), window_(window) {}
  /// Builds the swapchain for the current framebuffer size; false when
  /// the window has no area.
  bool rebuild();
  void destroy_swapchain_images();

  const Context& ctx_;
  GLFWwindow* window_ = nullptr;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkFormat format_ = VK_FORMAT_UNDEFINED;
  VkColorSpaceKHR color_space_ = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  VkExtent2D extent_{0, 0};
  VkExtent2D built_for_{0, 0};  // the framebuffer size the swapchain was built for
  bool can_read_back_ = false;
  bool stale_ = false;
  std::vector<VkImage> images_;
  std::vector<VkImageView> views_;
  std::vector<VkSemaphore> drawn_;
  std::array<VkSemaphore, kFramesInFlight> acquired_{};
};

}  // namespace kx::engine::vk
