#include "plugins/rendering_window_manager/layout_observers.hpp"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "base/print_line.hpp"
#include "plugins/ui_connector.hpp"

namespace kx::tarvel::rendering_window_manager {

namespace {

using namespace kx::engine;
namespace cq = kx::common_qor;

constexpr float kDegreesToRadians = 0.017453292f;

using kx::print_line;

Transform engine_transform(const cq::Transform& t) {
  return Transform{Vec3(t.translation[0], t.translation[1], t.translation[2]), quat_from_xyzw(t.rotation),
                   Vec3(t.scale[0], t.scale[1], t.scale[2])};
}

/// The renderer's window on the desktop and the monitor that holds it.
struct RendererPlace {
  platform::WindowId window = 0;
  platform::WindowPoint origin;
  cq::RenderingWindow monitor;
};

std::optional<RendererPlace> renderer_place(const ScreenDesktop& desktop, RendererWindows& windows,
                                            const std::vector<cq::RenderingWindow>& monitors) {
  if (!desktop.windows) return std::nullopt;
  for (auto [handle, window] : windows) {
    if (handle.x11_window == 0) continue;
    const platform::WindowId id = handle.x11_window;
    const auto origin = desktop.windows->origin(id);
    if (!origin) continue;
    auto monitor = monitor_under(monitors, origin->x, origin->y, window.resolution.physical_width,
                                 window.resolution.physical_height);
    if (monitor) return RendererPlace{id, *origin, std::move(*monitor)};
  }
  return std::nullopt;
}

/// Moves the renderer's window by as much as its monitor moved.
void follow_monitor(const ScreenDesktop& desktop, const RendererPlace& place,
                    const std::vector<cq::RenderingWindow>& monitors) {
  auto moved = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return m.id == place.monitor.id; });
  if (moved == monitors.end()) return;
  const int dx = moved->x - place.monitor.x, dy = moved->y - place.monitor.y;
  if (dx == 0 && dy == 0) return;
  const platform::WindowPoint to{place.origin.x + dx, place.origin.y + dy};
  print_line(fmt::format("Moving the renderer's window with its display to ({}, {})", to.x, to.y));
  if (auto done = desktop.windows->move_to(place.window, to); !done) print_line("Error: " + done.error());
}

/// What every layout does at its end: sync the desktop when asked to, then
/// fit the native grid on the next frame, or frame the screens.
void after_layout(Commands& commands, const data::AppSettings& settings, bool use_native_3dof,
                  NativeViewportFitTracker& fit_tracker) {
  if (settings.auto_sync_monitors) commands.trigger(plugins::SyncDisplayPositionsTrigger{});
  if (use_native_3dof) {
    fit_tracker.size.reset();
  } else {
    commands.trigger(plugins::ZoomOutCameraTrigger{});
  }
}

/// Stores a new size and rebuilds the mesh when it differs from the old one.
void resize_screen(VideoRendererInfo& info, ScreenSize size, Assets<Mesh>& meshes) {
  if (!size_changed(ScreenSize{info.width, info.height}, size)) return;
  info.width = size.width;
  info.height = size.height;
  (void)meshes.insert(info.mesh, screen_mesh(info.width, info.height, info.curvature));
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> window_physical_size(const PrimaryWindows& windows) {
  const Window* window = windows.single();
  if (window == nullptr || window->resolution.physical_width == 0 || window->resolution.physical_height == 0)
    return std::nullopt;
  return std::pair{window->resolution.physical_width, window->resolution.physical_height};
}

tl::expected<void, std::string> fit_screens_to_viewport(LayoutScreens& screens, Assets<Mesh>& meshes,
                                                        LayoutCameras& cameras, float fov, std::uint32_t width,
                                                        std::uint32_t height) {
  std::vector<NativeViewportBaseline> baselines;
  for (auto [entity, transform, info, baseline] : screens)
    if (baseline != nullptr) baselines.push_back(*baseline);
  const auto fit = fit_displays_to_viewport(baselines, fov, width, height);
  if (!fit) return {};
  print_line(viewport_fit_line(*fit, width, height));
  std::size_t i = 0;
  for (auto [entity, transform, info, baseline] : screens) {
    if (baseline == nullptr) continue;
    const NativeViewportBaseline& placed = fit->screens[i++];
    transform.translation = placed.position;
    resize_screen(info, placed.size, meshes);
  }
  Transform* camera = cameras.single();
  if (camera == nullptr) return tl::unexpected(fmt::format("expected one camera, found {}", cameras.count()));
  camera->translation = kFitCameraTranslation;
  camera->look_to(-kFitCameraTranslation, Vec3(0, 1, 0));
  return {};
}

void observe_activate_fixed_display_setup_trigger(
    On<plugins::ActivateFixedDisplaySetupTrigger> trigger, Commands commands, LayoutScreens screens,
    ResMut<Assets<Image>> images, ResMut<Assets<Mesh>> meshes, ResMut<Assets<StandardMaterial>> materials,
    ResMut<gpu_capture::GpuCaptureRegistry> registry, Res<ScreenDesktop> desktop,
    Option<Res<gpu_capture::GpuCaptureSessions>> sessions, Res<AppSettingsValue> app_settings,
    Res<cq::CliArgs> cli_args, ResMut<NativeViewportFitTracker> fit_tracker) {
  const auto [rows, columns] = trigger->row_column;
  print_line("Activating Fixed Display Setup: " + kx::debug(trigger->row_column));
  print_line("Initial Rendering Monitors: " + kx::debug(trigger->windows));

  std::vector<cq::RenderingWindow> items = trigger->windows;
  std::unordered_set<std::uint32_t> listed;
  for (const auto& w : items) listed.insert(w.id);
  std::unordered_map<std::uint32_t, Entity> existing;
  for (auto [entity, transform, info, baseline] : screens) {
    const std::uint32_t id = info.rendering_window.id;
    existing.emplace(id, entity);
    if (listed.count(id) != 0) continue;
    print_line(fmt::format("Adding existing monitor {} to grid arrangement", id));
    items.push_back(info.rendering_window);
  }
  print_line(fmt::format("Arranging {} monitors in grid", items.size()));

  const bool native = cli_args->use_native_3dof;
  const float angle = app_settings->get().camera_fov_angle;
  std::vector<PixelSize> pixels;
  for (const auto& w : items) pixels.push_back(PixelSize{w.width, w.height});
  // Zero or negative columns place every item in one row.
  const std::vector<GridPlacement> placements = grid_positions(pixels, columns, angle, native);
  const ScreenStores stores{*images, *meshes, *materials, *registry};
  for (std::size_t k = 0; k < items.size(); ++k) {
    const GridPlacement& p = placements[k];
    const Transform transform{p.translation, p.rotation, Vec3(1.0f)};
    const NativeViewportBaseline baseline{p.size, p.translation};
    const std::uint32_t id = items[k].id;
    if (auto it = existing.find(id); it != existing.end()) {
      print_line(fmt::format("Rearranging existing monitor {} to grid position", id));
      if (native) {
        commands.entity(it->second).insert(transform, baseline);
      } else {
        commands.entity(it->second).insert(transform).remove<NativeViewportBaseline>();
      }
      continue;
    }
    print_line(fmt::format("Creating new monitor {} at grid position", id));
    ScreenParts parts = start_display_capture(stores, *desktop, sessions.get(), items[k], angle, std::nullopt);
    const Entity screen = spawn_screen(commands, std::move(parts), transform);
    if (native) commands.entity(screen).insert(baseline);
  }
  print_line(fmt::format("Grid setup completed with {} monitors", items.size()));
  (void)rows;  // the rows follow from the number of items and columns
  after_layout(commands, app_settings->get(), native, *fit_tracker);
}

void observe_reset_displays_trigger(On<ResetDisplaysTrigger>, Commands commands, Query<VideoRendererInfo> screens,
                                    Res<cq::CliArgs> cli_args) {
  print_line("Resetting displays");
  std::vector<cq::RenderingWindow> windows;
  for (const VideoRendererInfo& info : screens) windows.push_back(info.rendering_window);
  const auto [rows, columns] = reset_grid_size(windows.size(), cli_args->fixed_row_column);
  print_line(fmt::format("Resetting displays with {} rows and {} columns", rows, columns));
  commands.trigger(plugins::ActivateFixedDisplaySetupTrigger{std::move(windows), {rows, columns}});
}

void observe_activate_ar_space_display_setup_trigger(
    On<plugins::ActivateZiVivazDisplaySetupTrigger> trigger, Commands commands, ResMut<Assets<Image>> images,
    ResMut<Assets<Mesh>> meshes, ResMut<Assets<StandardMaterial>> materials,
    ResMut<gpu_capture::GpuCaptureRegistry> registry, Res<ScreenDesktop> desktop,
    Option<Res<gpu_capture::GpuCaptureSessions>> sessions, Res<AppSettingsValue> app_settings,
    Res<cq::CliArgs> cli_args, ResMut<NativeViewportFitTracker> fit_tracker) {
  const float angle = app_settings->get().camera_fov_angle;
  const ScreenStores stores{*images, *meshes, *materials, *registry};
  // States left over once every window is taken are skipped.
  for (const SetupMatch& match : match_saved_setup(trigger->states, trigger->windows)) {
    const auto& state = trigger->states[match.state];
    ScreenParts parts = start_display_capture(stores, *desktop, sessions.get(), match.window, angle, state.curvature);
    spawn_screen(commands, std::move(parts), engine_transform(state.transform));
  }
  after_layout(commands, app_settings->get(), cli_args->use_native_3dof, *fit_tracker);
}

void observe_zoom_out_camera_trigger(On<plugins::ZoomOutCameraTrigger>, LayoutScreens screens, LayoutCameras cameras) {
  print_line("Zooming out camera");
  Transform* camera = cameras.single();
  if (camera == nullptr) return;
  std::vector<Vec3> translations;
  for (auto [entity, transform, info, baseline] : screens) translations.push_back(transform.translation);
  // Without screens the camera stays where it is.
  if (const auto target = zoom_out_target(translations)) camera->translation = *target;
}

void observe_fit_displays_to_viewport_trigger(On<FitDisplaysToViewportTrigger>, LayoutScreens screens,
                                              ResMut<Assets<Mesh>> meshes, LayoutCameras cameras,
                                              PrimaryWindows windows, Res<AppSettingsValue> app_settings) {
  const auto size = window_physical_size(windows);
  if (!size) return;
  (void)fit_screens_to_viewport(screens, *meshes, cameras, app_settings->get().camera_fov_angle, size->first,
                                size->second);
}

void refit_native_viewport_on_window_change(MessageReader<WindowResized> resized, LayoutScreens screens,
                                            ResMut<Assets<Mesh>> meshes, LayoutCameras cameras,
                                            PrimaryWindows windows, Res<AppSettingsValue> app_settings,
                                            ResMut<NativeViewportFitTracker> fit_tracker) {
  bool any_baseline = false;
  for (auto [entity, transform, info, baseline] : screens) any_baseline = any_baseline || baseline != nullptr;
  if (!any_baseline) return;
  const bool was_resized = !resized.empty();
  resized.clear();
  const auto size = window_physical_size(windows);
  if (!size) return;
  if (!was_resized && fit_tracker->size == size) return;
  (void)fit_screens_to_viewport(screens, *meshes, cameras, app_settings->get().camera_fov_angle, size->first,
                                size->second);
  fit_tracker->size = size;
}

void observe_update_camera_fov_trigger(On<plugins::UpdateCameraFovTrigger> trigger, LayoutScreens screens,
                                       Query<PerspectiveProjection> projections, ResMut<Assets<Mesh>> meshes,
                                       ResMut<AppSettingsValue> app_settings, Res<cq::CliArgs> cli_args,
                                       MessageWriter<ipc::ClientMessage> client,
                                       Option<Res<GlassStateValue>> glass_state) {
  const float new_fov = trigger->fov;
  const float old_fov = app_settings->get().camera_fov_angle;
  app_settings->get_mut().camera_fov_angle = new_fov;
  (void)app_settings->persist();  // a failed write logs itself; the value stays in memory
  for (PerspectiveProjection& projection : projections) projection.fov = new_fov * kDegreesToRadians;

  std::vector<FovScreen> records;
  for (auto [entity, transform, info, baseline] : screens) {
    records.push_back(FovScreen{transform.translation,
                                PixelSize{info.rendering_window.width, info.rendering_window.height}});
  }
  if (!records.empty()) {
    const auto placements = fov_relayout(records, old_fov, new_fov, cli_args->use_native_3dof);
    std::size_t i = 0;
    for (auto [entity, transform, info, baseline] : screens) {
      const FovPlacement& p = placements[i++];
      resize_screen(info, p.size, *meshes);
      transform.translation = p.translation;
      if (baseline != nullptr) *baseline = NativeViewportBaseline{p.size, p.translation};
    }
  }
  if (glass_state) plugins::send_glasses_settings_changed(client, *app_settings, *glass_state);
}

void observe_sync_display_positions_trigger(On<plugins::SyncDisplayPositionsTrigger>,
                                            Query<Transform, VideoRendererInfo> screens, Res<ScreenDesktop> desktop,
                                            RendererWindows renderer_windows) {
  const std::vector<cq::RenderingWindow> monitors = desktop->monitors.get_rendering_windows();
  std::vector<SyncEntry> entries;
  for (auto [transform, info] : screens)
    entries.push_back(SyncEntry{info.rendering_window.id, transform.translation.x, transform.translation.y});
  const DisplaySyncPlan plan = plan_display_sync(entries, monitors);
  for (const auto& line : plan.lines) print_line(line);
  if (plan.rows.empty()) return;
  if (plan.positions.empty()) {
    print_line("No display positions to sync");
    return;
  }
  cq::DisplayPositions positions;
  for (const auto& p : plan.positions) positions[cq::DisplayFinder{p.id, p.name}] = cq::DisplayPosition{p.x, p.y};
  print_line("Setting display positions: " + kx::debug(positions));

  // The monitor the renderer's window is on stays where it is if it can.
  const std::optional<RendererPlace> renderer = renderer_place(*desktop, renderer_windows, monitors);
  std::optional<cq::DisplayFinder> keep;
  if (renderer) keep = cq::DisplayFinder::from_rendering_window(renderer->monitor);
  const bool applied = desktop->monitors.set_display_positions(positions, keep);
  print_line("Display positions set result: " + kx::debug(applied));
  const std::vector<cq::RenderingWindow> now = desktop->monitors.get_rendering_windows();
  for (const auto& m : now) print_line(fmt::format("Display position: {} -> {}, {}", m.id, m.x, m.y));
  if (renderer) follow_monitor(*desktop, *renderer, now);
}

}  // namespace kx::tarvel::rendering_window_manager
