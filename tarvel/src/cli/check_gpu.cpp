#include "cli/check_gpu.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <future>
#include <string_view>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <vulkan/vulkan.h>
#include <fmt/format.h>

namespace tarvel::data::check_gpu {
namespace {

/// A library opened for one count. It stays loaded: graphics drivers keep
/// global state and exit handlers, so unloading them mid-process is unsafe.
class Library {
 public:
  explicit Library(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  template <class F>
  F get(const char* symbol) const {
    return handle_ ? reinterpret_cast<F>(dlsym(handle_, symbol)) : nullptr;
  }

 private:
  void* handle_;
};

bool has_word(const char* list, std::string_view word) {
  if (!list) return false;
  std::string_view all(list);
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find(' ', pos);
    if (end == std::string_view::npos) end = all.size();
    if (all.substr(pos, end - pos) == word) return true;
    pos = end + 1;
  }
  return false;
}

struct Egl {
  PFNEGLGETPROCADDRESSPROC get_proc = nullptr;
  PFNEGLQUERYSTRINGPROC query_string = nullptr;
  PFNEGLINITIALIZEPROC initialize = nullptr;
  PFNEGLTERMINATEPROC terminate = nullptr;
  PFNEGLBINDAPIPROC bind_api = nullptr;
  PFNEGLCHOOSECONFIGPROC choose_config = nullptr;
  PFNEGLCREATECONTEXTPROC create_context = nullptr;
  PFNEGLDESTROYCONTEXTPROC destroy_context = nullptr;
  PFNEGLGETPLATFORMDISPLAYEXTPROC get_platform_display = nullptr;
  PFNEGLQUERYDEVICESEXTPROC query_devices = nullptr;
};

/// True when an OpenGL context can be made on the display.
bool serves_opengl(const Egl& egl, EGLDisplay display) {
  if (display == EGL_NO_DISPLAY) return false;
  EGLint major = 0, minor = 0;
  if (!egl.initialize(display, &major, &minor)) return false;
  bool ok = false;
  if (egl.bind_api(EGL_OPENGL_API)) {
    // Headless devices may offer no configs at all; a context without one
    // (EGL_KHR_no_config_context) still proves that OpenGL is served.
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLint count = 0;
    bool have_config = egl.choose_config(display, attribs, &config, 1, &count) && count > 0;
    if (have_config || has_word(egl.query_string(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
      EGLContext context = egl.create_context(display, have_config ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                                              nullptr);
      if (context != EGL_NO_CONTEXT) {
        ok = true;
        egl.destroy_context(display, context);
      }
    }
  }
  egl.terminate(display);
  return ok;
}

}  // namespace

std::size_t count_vulkan_adapters() {
  Library lib("libvulkan.so.1");
  auto get_proc = lib.get<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr");
  if (!get_proc) return 0;
  auto create = reinterpret_cast<PFN_vkCreateInstance>(get_proc(nullptr, "vkCreateInstance"));
  if (!create) return 0;
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "tarvel";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (create(&info, nullptr, &instance) != VK_SUCCESS) return 0;
  auto enumerate =
      reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(get_proc(instance, "vkEnumeratePhysicalDevices"));
  auto destroy = reinterpret_cast<PFN_vkDestroyInstance>(get_proc(instance, "vkDestroyInstance"));
  std::uint32_t count = 0;
  if (!enumerate || enumerate(instance, &count, nullptr) != VK_SUCCESS) count = 0;
  if (destroy) destroy(instance, nullptr);
  return count;
}

std::size_t count_opengl_adapters() {
  Library lib("libEGL.so.1");
  Egl egl;
  egl.get_proc = lib.get<PFNEGLGETPROCADDRESSPROC>("eglGetProcAddress");
  egl.query_string = lib.get<PFNEGLQUERYSTRINGPROC>("eglQueryString");
  egl.initialize = lib.get<PFNEGLINITIALIZEPROC>("eglInitialize");
  egl.terminate = lib.get<PFNEGLTERMINATEPROC>("eglTerminate");
  egl.bind_api = lib.get<PFNEGLBINDAPIPROC>("eglBindAPI");
  egl.choose_config = lib.get<PFNEGLCHOOSECONFIGPROC>("eglChooseConfig");
  egl.create_context = lib.get<PFNEGLCREATECONTEXTPROC>("eglCreateContext");
  egl.destroy_context = lib.get<PFNEGLDESTROYCONTEXTPROC>("eglDestroyContext");
  if (!egl.get_proc || !egl.query_string || !egl.initialize || !egl.terminate || !egl.bind_api ||
      !egl.choose_config || !egl.create_context || !egl.destroy_context)
    return 0;
  const char* client = egl.query_string(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  egl.get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(egl.get_proc("eglGetPlatformDisplayEXT"));
  if (!egl.get_platform_display) return 0;

  if (has_word(client, "EGL_EXT_device_enumeration") && has_word(client, "EGL_EXT_platform_device")) {
    egl.query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(egl.get_proc("eglQueryDevicesEXT"));
    EGLint n = 0;
    if (egl.query_devices && egl.query_devices(0, nullptr, &n) && n > 0) {
      std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(n));
      if (egl.query_devices(n, devices.data(), &n)) {
        std::size_t count = 0;
        for (EGLint i = 0; i < n; ++i) {
          EGLDisplay d = egl.get_platform_display(EGL_PLATFORM_DEVICE_EXT, devices[static_cast<std::size_t>(i)],
                                                  nullptr);
          if (serves_opengl(egl, d)) ++count;
        }
        return count;
      }
    }
  }
  // Without device enumeration, one surfaceless display stands for the adapter.
  if (has_word(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = egl.get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    return serves_opengl(egl, d) ? 1 : 0;
  }
  return 0;
}

GpuCheckReport probe() {
  auto guarded = [](std::size_t (*count)()) {
    try {
      return count();
    } catch (...) {
      return std::size_t{0};
    }
  };
  // The default back end's count is started first; both run side by side.
  auto a = std::async(std::launch::async, guarded, &count_opengl_adapters);
  auto b = std::async(std::launch::async, guarded, &count_vulkan_adapters);
  GpuCheckReport report;
  report.dx12_adapters = a.get();
  report.vulkan_adapters = b.get();
  return report;
}

std::string to_json(const GpuCheckReport& report) {
  return fmt::format(R"({{"dx12_adapters":{},"vulkan_adapters":{}}})", report.dx12_adapters,
                     report.vulkan_adapters);
}

void check_gpu() {
  std::string line = to_json(probe());
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace tarvel::data::check_gpu
