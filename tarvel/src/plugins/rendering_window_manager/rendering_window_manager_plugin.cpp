#include "plugins/rendering_window_manager/rendering_window_manager_plugin.hpp"

#include "plugins/rendering_window_manager/layout_observers.hpp"
#include "plugins/rendering_window_manager/pointer.hpp"

namespace kx::tarvel::rendering_window_manager {

using namespace kx::engine;

bool should_show_recenter_hint(Res<AppSettingsValue> app_settings) {
  return app_settings->get().should_show_recenter_hint;
}

void track_screen_visibility(Query<ViewVisibility, With<VideoRendererInfo>> screens,
                             ResMut<plugins::AppState> app_state) {
  bool any = false, any_visible = false;
  for (const ViewVisibility& v : screens) {
    any = true;
    any_visible = any_visible || v.value;
  }
  app_state->recenter_overlay_visible = any && !any_visible;
}

void RenderingWindowManagerPlugin::build(App& app) const {
  if (app.world().get_resource<common_qor::CliArgs>() == nullptr) app.insert_resource(cli_args);
  if (app.world().get_resource<ScreenDesktop>() == nullptr) app.insert_resource(ScreenDesktop::x11());
  app.init_resource<gpu_capture::GpuCaptureRegistry>();
  app.init_resource<NativeViewportFitTracker>();
  app.add_message<plugins::ScreenShapeChanged>();
  app.add_message<ipc::ClientMessage>();
  app.add_message<WindowResized>();

  app.add_systems(Schedule::Update, highlight_frame, system(track_screen_visibility).run_if(should_show_recenter_hint),
                  rebuild_changed_screen_meshes);
  app.add_observer(observe_activate_ar_space_display_setup_trigger);
  app.add_observer(observe_activate_fixed_display_setup_trigger);
  app.add_observer(observe_activate_monitor);
  app.add_observer(observe_deactivate_monitor);
  app.add_observer(observe_zoom_out_camera_trigger);
  app.add_observer(observe_fit_displays_to_viewport_trigger);
  app.add_observer(observe_reset_displays_trigger);
  app.add_observer(observe_sync_display_positions_trigger);
  app.add_observer(observe_update_camera_fov_trigger);
  if (cli_args.use_native_3dof) app.add_systems(Schedule::Update, refit_native_viewport_on_window_change);
}

}  // namespace kx::tarvel::rendering_window_manager
