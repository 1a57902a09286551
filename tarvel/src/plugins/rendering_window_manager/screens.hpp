#pragma once
// Screens: the entities that show one `RenderingWindow` (a monitor, a
// virtual display or a picked window) as a flat or curved textured surface
// in space, with their capture.
//
// A screen carries its mesh and material, a `Transform`, an
// `InputControllableEntity` (the input controller moves it),
// `GpuVideoRenderer` and `VideoRendererInfo`, and its own `pointer_click`
// and `pointer_down` observers. Its image is a reserved handle without
// pixels under which the render world installs the captured frames.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <tl/expected.hpp>

#include "capture_targets/capture_targets.hpp"
#include "common_qor/cli_args.hpp"
#include "common_qor/monitor_handler.hpp"
#include "common_qor/rendering_window.hpp"
#include "data/app_settings.hpp"
#include "engine/app.hpp"
#include "engine/asset.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/system.hpp"
#include "gpu_capture/gpu_capture_registry.hpp"
#include "persistent/persistent.hpp"
#include "platform/input_sim.hpp"
#include "platform/window_messages.hpp"
#include "plugins/rendering_window_manager/layout.hpp"
#include "plugins/rendering_window_manager/screen_mesh.hpp"
#include "plugins/ui_triggers.hpp"
#include "plugins/workspace_input.hpp"

namespace kx::tarvel::rendering_window_manager {

namespace plugins = ::tarvel::plugins;

using AppSettingsValue = persistent::Persistent<data::AppSettings>;
using plugins::VideoRendererInfo;

/// The desktop as the screens meet it: its monitors (listing and moving
/// them), what can be captured, and the input that moves the real pointer
/// and clicks (a resource).
struct ScreenDesktop {
  common_qor::CommonMonitorHandler monitors;
  capture_targets::CaptureTargets targets;
  /// Pointer moves and clicks into the desktop's input; null: XTest on the
  /// X server.
  std::shared_ptr<platform::InputSim> input;
  /// Clicks posted to one window; null: the X server's windows.
  std::shared_ptr<platform::WindowMessenger> windows;

  /// The X server named by $DISPLAY.
  static ScreenDesktop x11();
};

/// The window's size at the last fit of the native-3DoF layout; empty until
/// the first, and emptied to ask for a refit (a resource).
struct NativeViewportFitTracker {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
};

/// The engine mesh of `build_screen_mesh`.
engine::Mesh screen_mesh(float width, float height, float curvature);

/// The first capture target whose id is the window's id or whose title is
/// its name; none when nothing matches.
std::optional<capture_targets::CaptureTarget> find_capture_target(const capture_targets::CaptureTargets& targets,
                                                                  const common_qor::RenderingWindow& window);

/// The stores and registries a screen's parts live in, for one call.
struct ScreenStores {
  engine::Assets<engine::Image>& images;
  engine::Assets<engine::Mesh>& meshes;
  engine::Assets<engine::StandardMaterial>& materials;
  gpu_capture::GpuCaptureRegistry& registry;
};

/// The components of one screen; the caller spawns the entity.
struct ScreenParts {
  VideoRendererInfo info;
  gpu_capture::GpuVideoRenderer renderer;
  engine::Handle<engine::Mesh> mesh;
  engine::Handle<engine::StandardMaterial> material;
};

/// Builds the parts of a screen for `window` (the longer side 0.13333334 x
/// `angle` world units; flat without a curvature) and starts its capture;
/// a capture that does not start leaves the screen without a registry
/// entry, warned about. Prints "Target not found for screen capture",
/// "Output frame size: ..." and "VideoDecoderSize: ..." as it goes.
ScreenParts start_display_capture(ScreenStores stores, const ScreenDesktop& desktop,
                                  const gpu_capture::GpuCaptureSessions* sessions,
                                  const common_qor::RenderingWindow& window, float angle,
                                  std::optional<float> curvature);

/// Removes the screen's capture entry, its image, mesh and material; the
/// caller despawns the entity.
void release_screen(const VideoRendererInfo& info, std::optional<engine::Handle<engine::StandardMaterial>> material,
                    ScreenStores stores);

/// Spawns a screen from its parts with its observers.
engine::Entity spawn_screen(engine::Commands& commands, ScreenParts parts, const engine::Transform& transform);

/// The entity itself when it is a screen, else the nearest ancestor that
/// is; none when there is none.
std::optional<engine::Entity> screen_of_entity(engine::World& world, engine::Entity entity);

/// Moves the real pointer to the desktop point that `hit` (pixels of the
/// screen's capture, from its top-left corner) shows, or to the monitor's
/// centre without a hit, and clicks there when `click` is set. A picked
/// window is clicked through posted button events 100 ms apart, without
/// moving the pointer.
/// Errors: a text for the user when the pointer did not get to the point of
/// a display (one that no output of the X server shows); nothing is clicked
/// then. Other failures are printed ("Error: ...") and not errors.
tl::expected<void, std::string> move_cursor_to_display_monitor(const ScreenDesktop& desktop,
                                                               const common_qor::RenderingWindow& window,
                                                               std::optional<glm::vec2> hit, bool click);

/// Every screen that shows a window of the list is replaced in place; the
/// others are placed in a row right of the existing screens, 0.2 apart.
void observe_activate_monitor(
    engine::On<plugins::ActivateMonitorTrigger> trigger, engine::Commands commands,
    engine::Query<engine::Entity, engine::Transform, VideoRendererInfo, engine::Option<engine::MeshMaterial3d>>
        screens,
    engine::ResMut<engine::Assets<engine::Image>> images, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
    engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
    engine::ResMut<gpu_capture::GpuCaptureRegistry> registry, engine::Res<ScreenDesktop> desktop,
    engine::Option<engine::Res<gpu_capture::GpuCaptureSessions>> sessions, engine::Res<AppSettingsValue> app_settings,
    engine::Res<common_qor::CliArgs> cli_args, engine::ResMut<NativeViewportFitTracker> fit_tracker);

/// Removes every screen of the window; with no screen left the renderer
/// ends ("No Window to render, Closing ZiVivaz").
void observe_deactivate_monitor(
    engine::On<plugins::DeactivateMonitorTrigger> trigger, engine::Commands commands,
    engine::Query<engine::Entity, VideoRendererInfo, engine::Option<engine::MeshMaterial3d>> screens,
    engine::ResMut<engine::Assets<engine::Image>> images, engine::ResMut<engine::Assets<engine::Mesh>> meshes,
    engine::ResMut<engine::Assets<engine::StandardMaterial>> materials,
    engine::ResMut<gpu_capture::GpuCaptureRegistry> registry, engine::MessageWriter<engine::AppExit> exit);

/// Builds the mesh of every screen whose shape changed again, under the
/// same handle.
void rebuild_changed_screen_meshes(engine::MessageReader<plugins::ScreenShapeChanged> changes,
                                   engine::Query<VideoRendererInfo> screens,
                                   engine::ResMut<engine::Assets<engine::Mesh>> meshes);

}  // namespace kx::tarvel::rendering_window_manager
