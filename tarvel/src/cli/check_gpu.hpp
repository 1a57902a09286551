#pragma once
// GPU probe: counts the adapters of the default back end (OpenGL here) and
// of the Vulkan back end and prints them as one JSON line.

#include <cstddef>
#include <string>

namespace tarvel::data::check_gpu {

struct GpuCheckReport {
  std::size_t dx12_adapters = 0;    // adapters of the default back end (OpenGL)
  std::size_t vulkan_adapters = 0;
};

/// Vulkan physical devices seen through libvulkan (software ones count);
/// 0 when the loader or a driver is missing.
std::size_t count_vulkan_adapters();

/// OpenGL adapters seen through EGL: each EGL device on which an OpenGL
/// context can be made, with no display server needed; 0 when EGL is
/// missing or no device serves OpenGL.
std::size_t count_opengl_adapters();

/// Runs both counts side by side; a count that fails gives 0.
GpuCheckReport probe();

/// {"dx12_adapters":N,"vulkan_adapters":M} without a line end.
std::string to_json(const GpuCheckReport& report);

/// Runs the probe and prints the report with a line feed.
void check_gpu();

}  // namespace tarvel::data::check_gpu
