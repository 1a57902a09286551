#pragma once
// Triggers that the control application's messages fire. The screens, the
// camera and the popups observe them; while no observer exists a trigger
// does nothing.

#include <string>
#include <vector>

#include "common_qor/rendering_window.hpp"

namespace tarvel::plugins {

struct ActivateMonitorTrigger {
  std::vector<kx::common_qor::RenderingWindow> windows;
};
struct DeactivateMonitorTrigger {
  kx::common_qor::RenderingWindow window;
};
struct ShowPopupTrigger {
  std::string text;
};
struct ZoomOutCameraTrigger {};
struct SyncDisplayPositionsTrigger {};
struct UpdateCameraFovTrigger {
  float fov = 0;
};

}  // namespace tarvel::plugins
