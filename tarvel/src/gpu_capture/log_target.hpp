#pragma once

#include <string_view>

namespace kx::tarvel::gpu_capture {

/// Log target of the capture side.
inline constexpr std::string_view kLog = "tarvel::gpu_capture";

}  // namespace kx::tarvel::gpu_capture
