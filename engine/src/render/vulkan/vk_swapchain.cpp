#include "vk_swapchain.hpp"

#include <vulkan/vulkan.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>

#include "base/log.hpp"

namespace kx::engine::vk {

namespace {

constexpr std::uint64_t kAcquireTimeoutNs = 5'000'000'000;

VkSemaphore make_semaphore(VkDevice device) {
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  VkSemaphore s = VK_NULL_HANDLE;
  check(vkCreateSemaphore(device, &info, nullptr, &s), "vkCreateSemaphore");
  return s;
}

}  // namespace

tl::expected<std::unique_ptr<WindowSurface>, std::string> WindowSurface::create(const Context& ctx,
                                                                                GLFWwindow* window) {
  if (!ctx.can_present()) return tl::unexpected(std::string("the Vulkan device cannot present to windows here"));
  auto s = std::unique_ptr<WindowSurface>(new WindowSurface(ctx, window));
  if (VkResult r = glfwCreateWindowSurface(ctx.instance, window, nullptr, &s->surface_); r != VK_SUCCESS) {
    s->surface_ = VK_NULL_HANDLE;
    return tl::unexpected(fmt::format("the window's Vulkan surface cannot be created ({})", result_name(r)));
  }
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(ctx.physical, ctx.queue_family, s->surface_, &supported);
  if (supported != VK_TRUE) {
    return tl::unexpected(fmt::format("the Vulkan device {} cannot present to the window", ctx.properties.deviceName));
  }
  std::uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(ctx.physical, s->surface_, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(ctx.physical, s->surface_, &count, formats.data());
  formats.resize(count);
  if (formats.empty()) return tl::unexpected(std::string("the window's Vulkan surface offers no image format"));
  // The resolve pass writes sRGB-encoded values itself: a UNORM swapchain
  // takes them unchanged (and the GUI blends in sRGB space, as ImGui wants).
  auto unorm = std::find_if(formats.begin(), formats.end(), [](const VkSurfaceFormatKHR& f) {
    return (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
           f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  });
  if (unorm == formats.end()) {
    KX_WARN(kLog, "the window offers no 8-bit UNORM image format; colours will be off");
    unorm = formats.begin();
  }
  s->format_ = unorm->format;
  s->color_space_ = unorm->colorSpace;
  for (auto& a : s->acquired_) a = make_semaphore(ctx.device);
  return s;
}

WindowSurface::~WindowSurface() {
  vkDeviceWaitIdle(ctx_.device);
  destroy_swapchain_images();
  if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(ctx_.device, swapchain_, nullptr);
  for (VkSemaphore a : acquired_) {
    if (a != VK_NULL_HANDLE) vkDestroySemaphore(ctx_.device, a, nullptr);
  }
  if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(ctx_.instance, surface_, nullptr);
}

void WindowSurface::destroy_swapchain_images() {
  for (VkImageView v : views_) vkDestroyImageView(ctx_.device, v, nullptr);
  for (VkSemaphore s : drawn_) vkDestroySemaphore(ctx_.device, s, nullptr);
  views_.clear();
  drawn_.clear();
  images_.clear();
}

bool WindowSurface::rebuild() {
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(window_, &fb_w, &fb_h);
  if (fb_w <= 0 || fb_h <= 0) return false;
  VkSurfaceCapabilitiesKHR caps{};
  check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(ctx_.physical, surface_, &caps),
        "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  VkExtent2D extent = caps.currentExtent;
  if (extent.width == 0xFFFFFFFFu) {
    extent.width = std::clamp(static_cast<std::uint32_t>(fb_w), caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height =
        std::clamp(static_cast<std::uint32_t>(fb_h), caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  if (extent.width == 0 || extent.height == 0) return false;
  // Nothing may still draw into the old images.
  vkDeviceWaitIdle(ctx_.device);
  destroy_swapchain_images();

  std::uint32_t image_count = std::max(caps.minImageCount + 1, 2u);
  if (caps.maxImageCount != 0) image_count = std::min(image_count, caps.maxImageCount);
  can_read_back_ = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  if ((caps.supportedCompositeAlpha & alpha) == 0) {
    for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                          VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
      if ((caps.supportedCompositeAlpha & a) != 0) {
        alpha = a;
        break;
      }
    }
  }
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface_;
  info.minImageCount = image_count;
  info.imageFormat = format_;
  info.imageColorSpace = color_space_;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (can_read_back_ ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // always there; paced by the display
  info.clipped = VK_TRUE;
  info.oldSwapchain = swapchain_;
  VkSwapchainKHR created = VK_NULL_HANDLE;
  const VkResult r = vkCreateSwapchainKHR(ctx_.device, &info, nullptr, &created);
  if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(ctx_.device, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
  check(r, "vkCreateSwapchainKHR");
  swapchain_ = created;
  extent_ = extent;
  std::uint32_t count = 0;
  vkGetSwapchainImagesKHR(ctx_.device, swapchain_, &count, nullptr);
  images_.resize(count);
  vkGetSwapchainImagesKHR(ctx_.device, swapchain_, &count, images_.data());
  for (VkImage image : images_) {
    views_.push_back(ctx_.create_view(image, format_, VK_IMAGE_ASPECT_COLOR_BIT));
    drawn_.push_back(make_semaphore(ctx_.device));
  }
  stale_ = false;
  built_for_ = VkExtent2D{static_cast<std::uint32_t>(fb_w), static_cast<std::uint32_t>(fb_h)};
  KX_DEBUG(kLog, "swapchain of {}x{}, {} images", extent.width, extent.height, count);
  return true;
}

std::optional<std::uint32_t> WindowSurface::acquire(std::uint32_t slot) {
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(window_, &fb_w, &fb_h);
  if (fb_w <= 0 || fb_h <= 0) return std::nullopt;
  const bool resized = static_cast<std::uint32_t>(fb_w) != built_for_.width ||
                       static_cast<std::uint32_t>(fb_h) != built_for_.height;
  if (swapchain_ == VK_NULL_HANDLE || stale_ || resized) {
    if (!rebuild()) return std::nullopt;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::uint32_t index = 0;
    const VkResult r =
        vkAcquireNextImageKHR(ctx_.device, swapchain_, kAcquireTimeoutNs, acquired_[slot], VK_NULL_HANDLE, &index);
    if (r == VK_SUCCESS) return index;
    if (r == VK_SUBOPTIMAL_KHR) {
      stale_ = true;  // usable now; rebuilt next frame
      return index;
    }
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
      if (!rebuild()) return std::nullopt;
      continue;
    }
    if (r == VK_TIMEOUT || r == VK_NOT_READY) {
      KX_WARN(kLog, "no swapchain image became free in time; frame skipped for this window");
      return std::nullopt;
    }
    check(r, "vkAcquireNextImageKHR");
  }
  return std::nullopt;
}

}  // namespace kx::engine::vk
