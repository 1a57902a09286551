#include "vk_context.hpp"

#include <vulkan/vulkan.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "glfw_library.hpp"

namespace kx::engine::vk {

std::string_view result_name(VkResult result) {
  switch (result) {
#define KX_VK_RESULT(name) \
  case name:               \
    return #name;
    KX_VK_RESULT(VK_SUCCESS)
    KX_VK_RESULT(VK_NOT_READY)
    KX_VK_RESULT(VK_TIMEOUT)
    KX_VK_RESULT(VK_SUBOPTIMAL_KHR)
    KX_VK_RESULT(VK_ERROR_OUT_OF_HOST_MEMORY)
    KX_VK_RESULT(VK_ERROR_OUT_OF_DEVICE_MEMORY)
    KX_VK_RESULT(VK_ERROR_INITIALIZATION_FAILED)
    KX_VK_RESULT(VK_ERROR_DEVICE_LOST)
    KX_VK_RESULT(VK_ERROR_MEMORY_MAP_FAILED)
    KX_VK_RESULT(VK_ERROR_LAYER_NOT_PRESENT)
    KX_VK_RESULT(VK_ERROR_EXTENSION_NOT_PRESENT)
    KX_VK_RESULT(VK_ERROR_FEATURE_NOT_PRESENT)
    KX_VK_RESULT(VK_ERROR_INCOMPATIBLE_DRIVER)
    KX_VK_RESULT(VK_ERROR_TOO_MANY_OBJECTS)
    KX_VK_RESULT(VK_ERROR_FORMAT_NOT_SUPPORTED)
    KX_VK_RESULT(VK_ERROR_OUT_OF_POOL_MEMORY)
    KX_VK_RESULT(VK_ERROR_FRAGMENTED_POOL)
    KX_VK_RESULT(VK_ERROR_SURFACE_LOST_KHR)
    KX_VK_RESULT(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
    KX_VK_RESULT(VK_ERROR_OUT_OF_DATE_KHR)
    KX_VK_RESULT(VK_ERROR_VALIDATION_FAILED_EXT)
#undef KX_VK_RESULT
    default:
      return "VkResult (other)";
  }
}

void check(VkResult result, std::string_view what) {
  if (result >= 0) return;
  kx::fatal(fmt::format("Vulkan: {} failed: {}", what, result_name(result)));
}

namespace {

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT type,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  const char* text = data != nullptr && data->pMessage != nullptr ? data->pMessage : "?";
  // Validation findings, or the loader's and drivers' own messages.
  const std::string_view from = (type & VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT) != 0 ? "validation" : "loader";
  if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0) {
    KX_ERROR(kLog, "{}: {}", from, text);
  } else if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) != 0) {
    KX_WARN(kLog, "{}: {}", from, text);
  } else {
    KX_DEBUG(kLog, "{}: {}", from, text);
  }
  return VK_FALSE;
}

VkDebugUtilsMessengerCreateInfoEXT messenger_info() {
  VkDebugUtilsMessengerCreateInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
  info.pfnUserCallback = on_validation_message;
  return info;
}

bool has_layer(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  return std::any_of(layers.begin(), layers.end(),
                     [&](const VkLayerProperties& l) { return std::strcmp(l.layerName, name) == 0; });
}

bool has_instance_extension(const char* name) {
  std::uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

bool has_device_extension(VkPhysicalDevice device, const char* name) {
  std::uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
}

bool validation_requested() {
  const char* v = std::getenv("KX_VULKAN_VALIDATION");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

int type_rank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
  }
}

struct Candidate {
  VkPhysicalDevice device = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  int rank = -1;
};

// The graphics queue family of `device` (one that presents too when
// `present`), if the device can run the back end at all.
std::optional<std::uint32_t> usable_family(VkInstance instance, VkPhysicalDevice device, bool present) {
  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(device, &props);
  if (props.apiVersion < VK_API_VERSION_1_3) return std::nullopt;
  VkPhysicalDeviceVulkan13Features v13{};
  v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &v13;
  vkGetPhysicalDeviceFeatures2(device, &features);
  if (!v13.dynamicRendering || !v13.synchronization2) return std::nullopt;
  if (present && !has_device_extension(device, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) return std::nullopt;
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
  for (std::uint32_t i = 0; i < count; ++i) {
    if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) continue;
    if (present && glfwGetPhysicalDevicePresentationSupport(instance, device, i) != GLFW_TRUE) continue;
    return i;
  }
  return std::nullopt;
}

}  // namespace

tl::expected<std::unique_ptr<Context>, std::string> Context::create() {
  auto ctx = std::unique_ptr<Context>(new Context());
  std::uint32_t loader_version = 0;
  if (vkEnumerateInstanceVersion(&loader_version) != VK_SUCCESS || loader_version < VK_API_VERSION_1_3) {
    return tl::unexpected(std::string("the Vulkan loader does not offer Vulkan 1.3"));
  }

  // Windows need GLFW's surface extensions; without a display the device
  // renders off-screen only.
  std::vector<const char*> extensions;
  if (std::getenv("DISPLAY") != nullptr) {
    if (auto glfw = GlfwLibrary::acquire(); glfw && glfwVulkanSupported() == GLFW_TRUE) {
      std::uint32_t count = 0;
      const char** names = glfwGetRequiredInstanceExtensions(&count);
      if (names != nullptr) {
        extensions.assign(names, names + count);
        ctx->glfw_ = std::move(*glfw);
      }
    }
  }
  std::vector<const char*> layers;
  bool debug_utils = false;
  if (validation_requested()) {
    if (has_layer("VK_LAYER_KHRONOS_validation")) {
      layers.push_back("VK_LAYER_KHRONOS_validation");
    } else {
      KX_WARN(kLog, "KX_VULKAN_VALIDATION is set but the validation layer is not installed");
    }
    debug_utils = has_instance_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (debug_utils) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "KelmoXR";
  app.pEngineName = "kx::engine";
  app.apiVersion = VK_API_VERSION_1_3;
  const VkDebugUtilsMessengerCreateInfoEXT messenger = messenger_info();
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pNext = debug_utils ? &messenger : nullptr;
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (VkResult r = vkCreateInstance(&info, nullptr, &ctx->instance); r != VK_SUCCESS) {
    ctx->instance = VK_NULL_HANDLE;
    return tl::unexpected(fmt::format("no Vulkan driver can start (vkCreateInstance: {})", result_name(r)));
  }
  if (debug_utils) {
    auto create_messenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(ctx->instance, "vkCreateDebugUtilsMessengerEXT"));
    if (create_messenger != nullptr) create_messenger(ctx->instance, &messenger, nullptr, &ctx->messenger_);
  }

  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(ctx->instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(ctx->instance, &count, devices.data());
  devices.resize(count);
  auto pick = [&](bool present) {
    Candidate best;
    for (VkPhysicalDevice d : devices) {
      const auto family = usable_family(ctx->instance, d, present);
      if (!family) continue;
      VkPhysicalDeviceProperties props{};
      vkGetPhysicalDeviceProperties(d, &props);
      if (type_rank(props.deviceType) > best.rank) best = Candidate{d, *family, type_rank(props.deviceType)};
    }
    return best;
  };
  Candidate best = pick(ctx->glfw_ != nullptr);
  if (best.device == VK_NULL_HANDLE && ctx->glfw_ != nullptr) {
    // Off-screen rendering still works; windows report that they cannot
    // be drawn.
    best = pick(false);
    if (best.device != VK_NULL_HANDLE) {
      KX_WARN(kLog, "no Vulkan device can present to this display; rendering off-screen only");
      ctx->glfw_.reset();
    }
  }
  if (best.device == VK_NULL_HANDLE) {
    return tl::unexpected(fmt::format("no Vulkan 1.3 device with a graphics queue ({} device{} found)",
                                      devices.size(), devices.size() == 1 ? "" : "s"));
  }
  const bool present = ctx->glfw_ != nullptr;
  ctx->physical = best.device;
  ctx->queue_family = best.family;
  vkGetPhysicalDeviceProperties(ctx->physical, &ctx->properties);
  vkGetPhysicalDeviceMemoryProperties(ctx->physical, &ctx->memory);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = ctx->queue_family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkPhysicalDeviceVulkan13Features v13{};
  v13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  v13.dynamicRendering = VK_TRUE;
  v13.synchronization2 = VK_TRUE;
  VkPhysicalDeviceFeatures2 features{};
  features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  features.pNext = &v13;
  std::vector<const char*> device_extensions;
  if (present) device_extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  VkDeviceCreateInfo dinfo{};
  dinfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  dinfo.pNext = &features;
  dinfo.queueCreateInfoCount = 1;
  dinfo.pQueueCreateInfos = &queue;
  dinfo.enabledExtensionCount = static_cast<std::uint32_t>(device_extensions.size());
  dinfo.ppEnabledExtensionNames = device_extensions.data();
  if (VkResult r = vkCreateDevice(ctx->physical, &dinfo, nullptr, &ctx->device); r != VK_SUCCESS) {
    ctx->device = VK_NULL_HANDLE;
    return tl::unexpected(
        fmt::format("the Vulkan device {} cannot start: {}", ctx->properties.deviceName, result_name(r)));
  }
  vkGetDeviceQueue(ctx->device, ctx->queue_family, 0, &ctx->queue);

  for (VkFormat f : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM}) {
    VkFormatProperties fp{};
    vkGetPhysicalDeviceFormatProperties(ctx->physical, f, &fp);
    if ((fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0) {
      ctx->depth_format = f;
      break;
    }
  }
  if (ctx->depth_format == VK_FORMAT_UNDEFINED) {
    return tl::unexpected(fmt::format("the Vulkan device {} has no depth format", ctx->properties.deviceName));
  }
  return ctx;
}

Context::~Context() {
  if (device != VK_NULL_HANDLE) vkDestroyDevice(device, nullptr);
  if (messenger_ != VK_NULL_HANDLE) {
    auto destroy_messenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy_messenger != nullptr) destroy_messenger(instance, messenger_, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
}

std::optional<std::uint32_t> Context::memory_type(std::uint32_t allowed, VkMemoryPropertyFlags required,
                                                  VkMemoryPropertyFlags preferred) const {
  std::optional<std::uint32_t> fallback;
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((allowed & (1u << i)) == 0) continue;
    const VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    if ((flags & preferred) == preferred) return i;
    if (!fallback) fallback = i;
  }
  return fallback;
}

tl::expected<VkDeviceMemory, VkResult> Context::allocate(const VkMemoryRequirements& req,
                                                         VkMemoryPropertyFlags required,
                                                         VkMemoryPropertyFlags preferred) const {
  const auto type = memory_type(req.memoryTypeBits, required, preferred);
  if (!type) return tl::unexpected(VK_ERROR_FEATURE_NOT_PRESENT);
  VkMemoryAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = req.size;
  info.memoryTypeIndex = *type;
  VkDeviceMemory mem = VK_NULL_HANDLE;
  if (VkResult r = vkAllocateMemory(device, &info, nullptr, &mem); r != VK_SUCCESS) return tl::unexpected(r);
  return mem;
}

tl::expected<Buffer, VkResult> Context::create_buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                                      HostAccess host) const {
  Buffer b;
  b.size = size;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vkCreateBuffer(device, &info, nullptr, &b.buffer); r != VK_SUCCESS) return tl::unexpected(r);
  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(device, b.buffer, &req);
  VkMemoryPropertyFlags required = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, preferred = 0;
  switch (host) {
    case HostAccess::None:
      break;
    case HostAccess::Write:
      // Device-local and mappable where the device has it (small meshes
      // and per-frame data read straight by the GPU).
      required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
      preferred = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
      break;
    case HostAccess::Read:
      required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
      preferred = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
      break;
  }
  auto mem = allocate(req, required, preferred);
  if (!mem) {
    vkDestroyBuffer(device, b.buffer, nullptr);
    return tl::unexpected(mem.error());
  }
  b.memory = *mem;
  VkResult r = vkBindBufferMemory(device, b.buffer, b.memory, 0);
  if (r == VK_SUCCESS && host != HostAccess::None) {
    void* mapped = nullptr;
    r = vkMapMemory(device, b.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    b.mapped = static_cast<std::uint8_t*>(mapped);
  }
  if (r != VK_SUCCESS) {
    destroy(b);
    return tl::unexpected(r);
  }
  return b;
}

void Context::destroy(Buffer& b) const {
  if (b.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, b.buffer, nullptr);
  if (b.memory != VK_NULL_HANDLE) vkFreeMemory(device, b.memory, nullptr);  // unmaps too
  b = {};
}

tl::expected<ImageMemory, VkResult> Context::create_image(const VkImageCreateInfo& info) const {
  ImageMemory img;
  if (VkResult r = vkCreateImage(device, &info, nullptr, &img.image); r != VK_SUCCESS) return tl::unexpected(r);
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(device, img.image, &req);
  auto mem = allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
  if (!mem) {
    vkDestroyImage(device, img.image, nullptr);
    return tl::unexpected(mem.error());
  }
  img.memory = *mem;
  if (VkResult r = vkBindImageMemory(device, img.image, img.memory, 0); r != VK_SUCCESS) {
    destroy(img);
    return tl::unexpected(r);
  }
  return img;
}

void Context::destroy(ImageMemory& img) const {
  if (img.image != VK_NULL_HANDLE) vkDestroyImage(device, img.image, nullptr);
  if (img.memory != VK_NULL_HANDLE) vkFreeMemory(device, img.memory, nullptr);
  img = {};
}

VkImageView Context::create_view(VkImage image, VkFormat format, VkImageAspectFlags aspect,
                                  VkComponentMapping components) const {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.components = components;
  info.subresourceRange = {aspect, 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  check(vkCreateImageView(device, &info, nullptr, &view), "vkCreateImageView");
  return view;
}

}  // namespace kx::engine::vk
