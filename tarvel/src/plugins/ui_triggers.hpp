#pragma once
// Triggers that the control application's messages and the workspace's
// set-up fire. The screens, the camera and the popups observe them; while no
// observer exists a trigger does nothing.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common_qor/display_setup.hpp"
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

/// The first screens of a run, as a saved display setup: each saved state
/// with the start record's monitors.
struct ActivateZiVivazDisplaySetupTrigger {
  std::string name;
  std::vector<kx::common_qor::ArDisplaySetupState> states;
  std::vector<kx::common_qor::RenderingWindow> windows;
};
/// The first screens of a run in a grid of (rows, columns).
struct ActivateFixedDisplaySetupTrigger {
  std::vector<kx::common_qor::RenderingWindow> windows;
  std::pair<std::int32_t, std::int32_t> row_column{0, 0};
};

}  // namespace tarvel::plugins
