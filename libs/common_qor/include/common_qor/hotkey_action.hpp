#pragma once
// `HotKeyAction`: the four global hotkey actions, the payload of the control
// application's hotkey message and the keys of the hotkey settings.

#include "base/describe.hpp"

namespace kx::common_qor {

enum class HotKeyAction {
  /// Return the mouse pointer to the renderer window.
  BackToZiVivaz,
  /// Ask the control application to move its window to the display in use.
  BringAppToCurrentDisplay,
  /// Recenter the workspace.
  Recenter,
  /// Flip the connected glasses' 3DoF pause and save their state.
  TogglePause3dof,
};
KX_ENUM(HotKeyAction, BackToZiVivaz, BringAppToCurrentDisplay, Recenter, TogglePause3dof)

}  // namespace kx::common_qor
