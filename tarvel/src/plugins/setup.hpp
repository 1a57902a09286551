#pragma once
// The workspace's set-up: waits for the engine's monitors, picks the one
// the control application asked for, opens the workspace window on it with
// the 3D camera, the loading and recenter-hint overlays and the immersive
// environments, decides which screens open first, and a few frames later
// turns the window borderless full screen. Also keeps the cursor icon and
// the recenter hint up to date, and ends the app when the window closes.
//
// Start of the workspace, frame by frame: `track_monitors` fires
// `SetupCameraTrigger`; its observer builds the window, camera, overlays
// and scene roots and fires `InitialRenderingMonitorsTrigger`, whose
// observer hands the first screens to the screen subsystem as one of the
// activation triggers. The window goes borderless once at least five
// frames with a pending `DesiredMonitor` were counted and the GPU
// pipelines are ready; the loading overlay goes on the thirtieth frame
// with ready pipelines.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "cli/ar_space_args.hpp"
#include "common_qor/cli_args.hpp"
#include "common_qor/display_setup.hpp"
#include "common_qor/rendering_window.hpp"
#include "data/app_settings.hpp"
#include "data/immersive_scene.hpp"
#include "data/scene_component.hpp"
#include "engine/app.hpp"
#include "engine/gui.hpp"
#include "engine/input.hpp"
#include "engine/scene.hpp"
#include "engine/ui.hpp"
#include "engine/window.hpp"
#include "persistent/persistent.hpp"
#include "plugins/resource_register.hpp"
#include "plugins/workspace_input.hpp"

namespace tarvel::plugins {

using AppSettingsValue = kx::persistent::Persistent<kx::tarvel::data::AppSettings>;
using DisplaySetupsValue = kx::persistent::Persistent<kx::common_qor::ZiVivazDisplaySetup>;
using ImmersiveSceneValue = kx::persistent::Persistent<kx::tarvel::data::ImmersiveScenePersistent>;

/// The monitor the workspace window goes full screen on; set by the monitor
/// choice and taken by the switch to borderless full screen.
struct DesiredMonitor {
  std::optional<kx::engine::MonitorSelection> selection;
};

/// True while the render side has no GPU pipeline waiting to be built.
struct PipelinesReady {
  bool value = false;
};

/// The monitor a workspace window belongs to.
struct MonitorRef {
  kx::engine::Entity monitor;
};

/// Marks the loading overlay.
struct LoadingScreen {};
/// Marks the recenter hint overlay.
struct RecenterOverlay {};
/// The scene root of one immersive environment, by the asset's name (the
/// settings panel finds the roots by it).
using SceneComponent = kx::tarvel::data::SceneComponent;

/// The workspace window to open and the monitor it belongs to.
struct SetupCameraTrigger {
  kx::engine::Window window;
  kx::engine::Entity monitor;
};
/// The window, camera and overlays exist: the first screens may open.
struct InitialRenderingMonitorsTrigger {};

/// The desktop's displays as the set-up asks about them. Tests script it;
/// the renderer uses `from_desktop`.
struct DisplayLookup {
  /// The id of the display that contains a desktop point.
  kx::common_qor::DisplayIdAtPoint display_id_at_point;
  /// The display at an index of the display list.
  std::function<std::optional<kx::common_qor::RenderingWindow>(std::uint32_t index)> get_rendering_window;

  /// The displays of the X server the renderer runs on.
  static DisplayLookup from_desktop();
};

inline constexpr const char* kWorkspaceWindowTitle = "KelmoXR ZiVivaz";
inline constexpr const char* kLoadingText = "Loading...";
inline constexpr const char* kRecenterHintText =
    "Recenter to view the screens\n(Disable Recenter hint from ZiVivaz Menu)";
/// Frames with a pending `DesiredMonitor` before the window goes borderless.
inline constexpr std::uint32_t kBorderlessAfterFrames = 5;
/// Frames with ready pipelines before the loading overlay goes.
inline constexpr std::uint8_t kLoadingFrames = 30;

/// Runs while no window was requested yet.
bool should_track_monitors(kx::engine::Res<AppState> app_state);

/// Picks the requested monitor among those the engine added since the last
/// run and requests the workspace window on it.
void track_monitors(
    kx::engine::Query<kx::engine::Entity, const kx::engine::Monitor, kx::engine::Added<kx::engine::Monitor>> monitors,
    kx::engine::Res<kx::common_qor::CliArgs> cli_args, kx::engine::Res<DisplayLookup> displays,
    kx::engine::ResMut<AppState> app_state, kx::engine::ResMut<DesiredMonitor> desired, kx::engine::Commands commands);

/// Builds the window, the camera, the overlays and the immersive
/// environments, then fires `InitialRenderingMonitorsTrigger`.
void observe_setup_camera_trigger(
    kx::engine::On<SetupCameraTrigger> trigger, kx::engine::Commands commands,
    kx::engine::Query<kx::engine::Entity, kx::engine::With<kx::engine::PrimaryWindow>> primary_windows,
    kx::engine::Res<AppSettingsValue> app_settings, kx::engine::ResMut<AppState> app_state,
    kx::engine::Res<kx::common_qor::CliArgs> cli_args, kx::engine::ResMut<ImmersiveSceneValue> immersive_scene,
    kx::engine::Option<kx::engine::ResMut<kx::engine::AssetServer>> asset_server);

/// Decides which screens open first: a saved display setup, a fixed grid,
/// the start record's monitors, or the monitor of `--monitor-index`.
void observe_initial_rendering_monitors_trigger(kx::engine::On<InitialRenderingMonitorsTrigger> trigger,
                                                kx::engine::Commands commands,
                                                kx::engine::Res<kx::common_qor::CliArgs> cli_args,
                                                kx::engine::Res<data::ZiVivazArgs> args,
                                                kx::engine::Res<DisplaySetupsValue> display_setups,
                                                kx::engine::ResMut<UiState> ui_state,
                                                kx::engine::Res<DisplayLookup> displays);

struct BorderlessCountdown {
  std::uint32_t frames = 0;
  bool done = false;
};
/// Turns the primary window borderless full screen on `DesiredMonitor`
/// once enough frames have passed and the pipelines are ready.
void set_full_screen_on_windows_after_delay(
    kx::engine::Local<BorderlessCountdown> countdown, kx::engine::ResMut<DesiredMonitor> desired,
    kx::engine::Query<kx::engine::Window, kx::engine::With<kx::engine::PrimaryWindow>> primary_windows,
    kx::engine::Option<kx::engine::Res<PipelinesReady>> pipelines);

/// Removes the loading overlay on the thirtieth frame with ready pipelines.
void remove_windows_loading_state(
    kx::engine::Local<std::uint8_t> ready_frames, kx::engine::Res<PipelinesReady> pipelines,
    kx::engine::Query<kx::engine::Entity, kx::engine::With<LoadingScreen>> loading, kx::engine::Commands commands);

/// "Move" while a mouse button is pressed, "Pointer" once it is released.
void update_cursor_icon(kx::engine::Res<kx::engine::ButtonInput<kx::engine::MouseButton>> buttons,
                        kx::engine::Query<kx::engine::CursorIcon> icons);

/// Shows the recenter hint while `AppState` asks for it.
void update_recenter_overlay_visibility(kx::engine::Res<AppState> app_state,
                                        kx::engine::Query<kx::engine::Node, kx::engine::With<RecenterOverlay>> overlays);

/// Puts the cursor in the middle of the primary window and asks for the
/// focus, for each `FocusPrimaryWindow`; nothing without exactly one primary
/// window.
void focus_primary_window(kx::engine::MessageReader<FocusPrimaryWindow> requests,
                          kx::engine::Query<kx::engine::Window, kx::engine::With<kx::engine::PrimaryWindow>> windows);

/// A close request of a window ends the app with success.
void handle_window_close(kx::engine::MessageReader<kx::engine::WindowCloseRequested> requests,
                         kx::engine::MessageWriter<kx::engine::AppExit> exit);

struct SetupPlugin {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
