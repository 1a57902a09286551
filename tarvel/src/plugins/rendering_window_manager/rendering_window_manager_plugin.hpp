#pragma once
// The rendering window manager: screens in space for the monitors,
// virtual displays and windows the user shows, their layouts, the pointer
// on them and the recenter hint's view test.
//
// Systems every frame: `highlight_frame`, `track_screen_visibility` (while
// the recenter hint is on), and the mesh rebuild of screens whose shape
// changed. Observers, in this order: saved setup, fixed grid, activation,
// deactivation, zoom-out, fit to the viewport, reset, display sync and field
// of view. With native 3DoF the grid is also fitted again whenever the
// window changes.

#include "common_qor/cli_args.hpp"
#include "engine/app.hpp"
#include "engine/system.hpp"
#include "engine/visibility.hpp"
#include "plugins/rendering_window_manager/screens.hpp"
#include "plugins/resource_register.hpp"

namespace kx::tarvel::rendering_window_manager {

/// Run condition: the recenter hint may be shown (`AppSettings`).
bool should_show_recenter_hint(engine::Res<AppSettingsValue> app_settings);

/// The recenter hint's flag (`AppState::recenter_overlay_visible`): true when
/// there are screens and none of them is in any camera's view.
void track_screen_visibility(engine::Query<engine::ViewVisibility, engine::With<VideoRendererInfo>> screens,
                             engine::ResMut<plugins::AppState> app_state);

struct RenderingWindowManagerPlugin {
  /// The start record; it decides once whether the native-3DoF refit runs.
  common_qor::CliArgs cli_args;

  void build(engine::App& app) const;
};

}  // namespace kx::tarvel::rendering_window_manager
