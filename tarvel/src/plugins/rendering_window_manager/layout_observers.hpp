#pragma once
// The observers that arrange several screens: fixed grids and their reset,
// saved setups, the zoom-out of the camera, the fit of the native-3DoF grid
// to the window (and its refit when the window changes), the re-layout for
// a new field of view, and the sync of the desktop's monitor positions with
// the screens. The arithmetic is in layout.hpp; these feed it from the
// world and apply its results.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "common_qor/cli_args.hpp"
#include "data/glass_state.hpp"
#include "engine/camera.hpp"
#include "engine/system.hpp"
#include "engine/window.hpp"
#include "ipc_messages/messages.hpp"
#include "plugins/rendering_window_manager/screen_triggers.hpp"
#include "plugins/rendering_window_manager/screens.hpp"

namespace kx::tarvel::rendering_window_manager {

using GlassStateValue = persistent::Persistent<data::GlassState>;

/// The screens a layout observer reads and writes.
using LayoutScreens = engine::Query<engine::Entity, engine::Transform, VideoRendererInfo,
                                    engine::Option<NativeViewportBaseline>, engine::Without<engine::Camera>>;
/// The cameras whose place the layouts set.
using LayoutCameras = engine::Query<engine::Transform, engine::With<engine::Camera>>;
using PrimaryWindows = engine::Query<engine::Window, engine::With<engine::PrimaryWindow>>;

/// The physical size of the renderer's window; none without one window or
/// when a side is 0.
std::optional<std::pair<std::uint32_t, std::uint32_t>> window_physical_size(const PrimaryWindows& windows);

/// Scales and centres the screens with a `NativeViewportBaseline` so that
/// their box fills 98 % of the view, rebuilding the meshes whose size
/// changed, and puts the only camera 5 units in front of them. Errors: not
/// exactly one camera (the screens are fitted all the same).
tl::expected<void, std::string> fit_screens_to_viewport(LayoutScreens& screens, engine::Assets<engine::Mesh>& meshes,
                                                        LayoutCameras& cameras, float fov, std::uint32_t width,
                                                        std::uint32_t height);

void observe_activate_fixed_display_setup_trigger(
    engine::On<plugins::ActivateFixedDisplaySetupTrigger> trigger, engine::Commands commands, LayoutScreens screens,
    engine::ResMut<engine::Assets<engine::Image>> images, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
    engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
    engine::ResMut<gpu_capture::GpuCaptureRegistry> registry, engine::Res<ScreenDesktop> desktop,
    engine::Option<engine::Res<gpu_capture::GpuCaptureSessions>> sessions, engine::Res<AppSettingsValue> app_settings,
    engine::Res<common_qor::CliArgs> cli_args, engine::ResMut<NativeViewportFitTracker> fit_tracker);

void observe_reset_displays_trigger(engine::On<ResetDisplaysTrigger> trigger, engine::Commands commands,
                                    engine::Query<VideoRendererInfo> screens,
                                    engine::Res<common_qor::CliArgs> cli_args);

void observe_activate_ar_space_display_setup_trigger(
    engine::On<plugins::ActivateZiVivazDisplaySetupTrigger> trigger, engine::Commands commands,
    engine::ResMut<engine::Assets<engine::Image>> images, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
    engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
    engine::ResMut<gpu_capture::GpuCaptureRegistry> registry, engine::Res<ScreenDesktop> desktop,
    engine::Option<engine::Res<gpu_capture::GpuCaptureSessions>> sessions, engine::Res<AppSettingsValue> app_settings,
    engine::Res<common_qor::CliArgs> cli_args, engine::ResMut<NativeViewportFitTracker> fit_tracker);

void observe_zoom_out_camera_trigger(engine::On<plugins::ZoomOutCameraTrigger> trigger, LayoutScreens screens,
                                     LayoutCameras cameras);

void observe_fit_displays_to_viewport_trigger(engine::On<FitDisplaysToViewportTrigger> trigger, LayoutScreens screens,
                                              engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                                              LayoutCameras cameras, PrimaryWindows windows,
                                              engine::Res<AppSettingsValue> app_settings);

/// Native 3DoF: fits the grid again when the window was resized, or when
/// its size differs from the last fit's (or nothing was fitted yet).
void refit_native_viewport_on_window_change(engine::MessageReader<engine::WindowResized> resized,
                                            LayoutScreens screens, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                                            LayoutCameras cameras, PrimaryWindows windows,
                                            engine::Res<AppSettingsValue> app_settings,
                                            engine::ResMut<NativeViewportFitTracker> fit_tracker);

void observe_update_camera_fov_trigger(engine::On<plugins::UpdateCameraFovTrigger> trigger, LayoutScreens screens,
                                       engine::Query<engine::PerspectiveProjection> projections,
                                       engine::ResMut<engine::Assets<engine::Mesh>> meshes,
                                       engine::ResMut<AppSettingsValue> app_settings,
                                       engine::Res<common_qor::CliArgs> cli_args,
                                       engine::MessageWriter<ipc::ClientMessage> client,
                                       engine::Option<engine::Res<GlassStateValue>> glass_state);

/// The renderer's own windows, as the display sync sees them.
using RendererWindows = engine::Query<engine::RawWindowHandle, engine::Window, engine::With<engine::PrimaryWindow>>;

/// Moves the desktop's monitors so that they follow the screens'
/// arrangement. The monitor that shows the renderer's window stays where it
/// is as far as the desktop's coordinates allow; where it must move, the
/// window moves with it.
void observe_sync_display_positions_trigger(engine::On<plugins::SyncDisplayPositionsTrigger> trigger,
                                            engine::Query<engine::Transform, VideoRendererInfo> screens,
                                            engine::Res<ScreenDesktop> desktop, RendererWindows renderer_windows);

}  // namespace kx::tarvel::rendering_window_manager
