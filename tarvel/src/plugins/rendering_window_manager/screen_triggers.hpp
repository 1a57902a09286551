#pragma once
// Triggers of the screen layouts that only the workspace itself fires: the
// panel's "reset" of the screens into a grid, and the fit of the native-3DoF
// grid to the window.

namespace kx::tarvel::rendering_window_manager {

/// Arranges every screen in a grid of a size that suits their number.
struct ResetDisplaysTrigger {};

/// Fits the screens of the native-3DoF grid to the renderer's window.
struct FitDisplaysToViewportTrigger {};

}  // namespace kx::tarvel::rendering_window_manager
