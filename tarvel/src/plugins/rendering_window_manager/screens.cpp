#include "plugins/rendering_window_manager/screens.hpp"

#include <cmath>
#include <cstdio>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "base/log.hpp"
#include "base/print_line.hpp"
#include "input_events/simulate.hpp"
#include "plugins/rendering_window_manager/pointer.hpp"

namespace kx::tarvel::rendering_window_manager {

namespace {

using namespace kx::engine;
namespace cq = kx::common_qor;
namespace ie = kx::input_events;

constexpr std::string_view kLog = "plugins::rendering_window_manager";
/// Space between screens placed side by side by an activation.
constexpr float kActivationGap = 0.2f;
/// Pause between the press and the release posted to a picked window.
constexpr std::chrono::milliseconds kWindowClickPause{100};

using kx::print_line;

capture_targets::CaptureRequest capture_request(const std::optional<capture_targets::CaptureTarget>& target,
                                                const cq::RenderingWindow& window) {
  capture_targets::CaptureRequest request;
  request.target = target;
  request.frame_rate = cq::value(window.properties.capture_fps);
  request.cursor_visible = true;
  request.border_visible = false;
  request.output_resolution = window.properties.capture_resolution;
  return request;
}

tl::expected<void, ie::SimulateError> simulate(const ScreenDesktop& desktop, const ie::InputEventKind& kind) {
  return desktop.input ? ie::simulate(kind, *desktop.input) : ie::simulate(kind);
}

tl::expected<void, ie::SimulateError> simulate_to_window(const ScreenDesktop& desktop, const ie::InputEventKind& kind,
                                                         std::uint32_t window) {
  const ie::WindowTarget target = ie::window_target::Handle{window};
  return desktop.windows ? ie::simulate_to_window(kind, target, *desktop.windows)
                         : ie::simulate_to_window(kind, target);
}

void report(const tl::expected<void, ie::SimulateError>& result) {
  if (!result) print_line("Error: " + result.error().to_text());
}

bool is_picked_window(const cq::RenderingWindow& window) {
  const auto* picked = std::get_if<cq::rendering_window_type::PickedTarget>(&window.window_type);
  return picked != nullptr && picked->is_window;
}

/// Where the pointer stopped when it is not at (x, y) now (within the pixel
/// that the desktop's input rounds to); none when it got there or the input
/// cannot tell.
std::optional<std::pair<int, int>> pointer_stopped_short(const ScreenDesktop& desktop, double x, double y) {
  constexpr double kRounding = 2.0;
  const auto at = desktop.input ? desktop.input->pointer_position() : std::nullopt;
  if (!at || (std::abs(at->first - x) <= kRounding && std::abs(at->second - y) <= kRounding)) return std::nullopt;
  return at;
}

}  // namespace

ScreenDesktop ScreenDesktop::x11() {
  ScreenDesktop desktop{cq::CommonMonitorHandler{}, capture_targets::CaptureTargets::x11(), nullptr, nullptr};
  // Connections of its own, which also tell where the pointer went and move
  // the renderer's window; without an X server the shared ones answer.
  if (auto input = platform::XTestInputSim::create()) desktop.input = std::move(*input);
  if (auto windows = platform::X11WindowMessenger::create()) desktop.windows = std::move(*windows);
  return desktop;
}

Mesh screen_mesh(float width, float height, float curvature) {
  ScreenMeshData data = build_screen_mesh(width, height, curvature);
  Mesh mesh;
  mesh.positions = std::move(data.positions);
  mesh.normals = std::move(data.normals);
  mesh.uvs = std::move(data.uvs);
  mesh.indices = std::move(data.indices);
  return mesh;
}

std::optional<capture_targets::CaptureTarget> find_capture_target(const capture_targets::CaptureTargets& targets,
                                                                  const cq::RenderingWindow& window) {
  for (auto& target : targets.list_capture_targets()) {
    if (target.id == window.id || target.title == window.name) return target;
  }
  return std::nullopt;
}

ScreenParts start_display_capture(ScreenStores stores, const ScreenDesktop& desktop,
                                  const gpu_capture::GpuCaptureSessions* sessions, const cq::RenderingWindow& window,
                                  float angle, std::optional<float> curvature) {
  const auto target = find_capture_target(desktop.targets, window);
  if (!target) print_line("Target not found for screen capture");
  const capture_targets::CaptureRequest request = capture_request(target, window);

  std::uint32_t capture_width = window.width, capture_height = window.height;
  if (target) {
    const capture_targets::Size size = desktop.targets.output_frame_size(request);
    capture_width = size.width;
    capture_height = size.height;
    print_line(fmt::format("Output frame size: {}x{}, Rendering frame size: {}x{}", size.width, size.height,
                           window.width, window.height));
  }
  const ScreenSize world = screen_world_size(window.width, window.height, angle);
  print_line(fmt::format("VideoDecoderSize: {} x {}", world.width, world.height));

  VideoRendererInfo info;
  info.width = world.width;
  info.height = world.height;
  info.curvature = curvature.value_or(0.0f);
  info.rendering_window = window;
  info.capture_width = capture_width;
  info.capture_height = capture_height;
  info.image = stores.images.reserve_handle();
  info.mesh = stores.meshes.add(screen_mesh(info.width, info.height, info.curvature));
  const auto material = stores.materials.add(StandardMaterial{.base_color = Color::white(),
                                                              .base_color_texture = info.image,
                                                              .unlit = true,
                                                              .cull_mode = CullMode::None,
                                                              .alpha_mode = AlphaMode::Opaque,
                                                              .reflectance = 0.02f});

  auto [frames_tx, frames_rx] = bounded<gpu_capture::CaptureFrameNotice>(gpu_capture::kFrameChannelCapacity);
  const bool started = sessions != nullptr && sessions->sessions &&
                       sessions->sessions->start_capture_session(request, std::move(frames_tx));
  if (started) {
    stores.registry.entries.push_back(gpu_capture::GpuCaptureEntry{
        info.image, material, std::make_shared<Receiver<gpu_capture::CaptureFrameNotice>>(std::move(frames_rx))});
  } else {
    KX_WARN(kLog, "GPU capture failed to start for monitor {}", kx::debug(window));
  }
  const auto mesh = info.mesh;
  return ScreenParts{std::move(info), gpu_capture::GpuVideoRenderer{}, mesh, material};
}

void release_screen(const VideoRendererInfo& info, std::optional<Handle<StandardMaterial>> material,
                    ScreenStores stores) {
  auto& entries = stores.registry.entries;
  // Dropping the entry drops the frame receiver: the capture thread ends.
  std::erase_if(entries, [&](const gpu_capture::GpuCaptureEntry& e) { return e.image == info.image; });
  (void)stores.meshes.remove(info.mesh);
  if (material) (void)stores.materials.remove(*material);
  (void)stores.images.remove(info.image);
}

Entity spawn_screen(Commands& commands, ScreenParts parts, const Transform& transform) {
  auto screen = commands.spawn(Mesh3d{parts.mesh}, MeshMaterial3d{parts.material}, transform,
                               plugins::InputControllableEntity{0.5f}, parts.renderer, std::move(parts.info));
  screen.observe(pointer_click);
  screen.observe(pointer_down);
  return screen.id();
}

std::optional<Entity> screen_of_entity(World& world, Entity entity) {
  for (Entity e = entity; world.is_alive(e);) {
    if (world.has<VideoRendererInfo>(e)) return e;
    const Parent* parent = world.get<Parent>(e);
    if (parent == nullptr) break;
    e = parent->entity;
  }
  return std::nullopt;
}

tl::expected<void, std::string> move_cursor_to_display_monitor(const ScreenDesktop& desktop,
                                                               const cq::RenderingWindow& window,
                                                               std::optional<glm::vec2> hit, bool click) {
  // X desktops start at (0, 0): no virtual-desktop origin to take off.
  namespace k = ie::input_event_kind;
  if (is_picked_window(window)) {
    if (!hit) return {};
    if (!click) {
      report(simulate(desktop, k::PointerMove{window.x + static_cast<double>(hit->x),
                                              window.y + static_cast<double>(hit->y)}));
      return {};
    }
    KX_INFO(kLog, "Win Hit: x: {}, y: {}", hit->x, hit->y);
    report(simulate_to_window(desktop, k::ButtonDownAt{ie::global_mouse_button::Left{}, hit->x, hit->y}, window.id));
    std::this_thread::sleep_for(kWindowClickPause);
    report(simulate_to_window(desktop, k::ButtonUpAt{ie::global_mouse_button::Left{}, hit->x, hit->y}, window.id));
    return {};
  }
  const auto monitors = desktop.monitors.get_rendering_windows();
  auto monitor = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return m.id == window.id; });
  if (monitor == monitors.end()) {
    KX_ERROR(kLog, "Monitor not found: {}", window.id);
    return {};
  }
  double x = 0, y = 0;
  if (hit) {
    KX_INFO(kLog, "Screen Hit: x: {}, y: {}", hit->x, hit->y);
    x = monitor->x + static_cast<double>(hit->x);
    y = monitor->y + static_cast<double>(hit->y);
  } else {
    x = monitor->x + window.width * 0.5;
    y = monitor->y + window.height * 0.5;
    print_line(fmt::format("Center position {} {}", x, y));
  }
  const auto moved = simulate(desktop, k::PointerMove{x, y});
  report(moved);
  // A server that keeps the pointer on its outputs' pictures stops it at
  // the edge of a display no output shows: a click there would land on
  // whatever lies at that edge.
  if (const auto at = moved ? pointer_stopped_short(desktop, x, y) : std::nullopt) {
    KX_ERROR(kLog, "The pointer stopped at ({}, {}) short of ({}, {}) on display {}", at->first, at->second, x, y,
             window.id);
    const std::string text = fmt::format(
        "The pointer cannot enter {}: the X server shows that display on none of its outputs", monitor->friendly_name);
    print_line("Error: " + text);
    return tl::unexpected(text);
  }
  if (!click) return {};
  report(simulate(desktop, k::ButtonDown{ie::global_mouse_button::Left{}}));
  report(simulate(desktop, k::ButtonUp{ie::global_mouse_button::Left{}}));
  return {};
}

void observe_activate_monitor(On<plugins::ActivateMonitorTrigger> trigger, Commands commands,
                              Query<Entity, Transform, VideoRendererInfo, Option<MeshMaterial3d>> screens,
                              ResMut<Assets<Image>> images, ResMut<Assets<Mesh>> meshes,
                              ResMut<Assets<StandardMaterial>> materials,
                              ResMut<gpu_capture::GpuCaptureRegistry> registry, Res<ScreenDesktop> desktop,
                              Option<Res<gpu_capture::GpuCaptureSessions>> sessions,
                              Res<AppSettingsValue> app_settings, Res<cq::CliArgs> cli_args,
                              ResMut<NativeViewportFitTracker> fit_tracker) {
  const auto& windows = trigger->windows;
  const ScreenStores stores{*images, *meshes, *materials, *registry};
  std::unordered_set<std::uint32_t> ids;
  for (const auto& w : windows) ids.insert(w.id);

  // Screens of these windows are replaced where they stand.
  std::unordered_map<std::uint32_t, Transform> replaced;
  std::optional<std::pair<float, float>> rightmost;  // x and width of the remaining screen furthest right
  for (auto [entity, transform, info, material] : screens) {
    if (ids.count(info.rendering_window.id) != 0) {
      replaced[info.rendering_window.id] = transform;
      release_screen(info, material ? std::optional(material->handle) : std::nullopt, stores);
      commands.entity(entity).despawn();
      continue;
    }
    if (!rightmost || transform.translation.x >= rightmost->first)
      rightmost = std::pair{transform.translation.x, info.width};
  }

  const float angle = app_settings->get().camera_fov_angle;
  float x = rightmost ? rightmost->first + rightmost->second + kActivationGap : 0.0f;
  std::vector<Transform> placements;
  for (const auto& w : windows) {
    if (auto it = replaced.find(w.id); it != replaced.end()) {
      placements.push_back(it->second);
      continue;
    }
    placements.push_back(Transform{Vec3(x, 0, 0), screen_rotation(), Vec3(1.0f)});
    x += screen_world_size(w.width, w.height, angle).width + kActivationGap;
  }

  for (std::size_t i = 0; i < windows.size(); ++i) {
    print_line("Activating Monitor: " + kx::debug(windows[i]));
    ScreenParts parts = start_display_capture(stores, *desktop, sessions.get(), windows[i], angle, std::nullopt);
    spawn_screen(commands, std::move(parts), placements[i]);
  }

  if (windows.size() < 2) return;
  if (app_settings->get().auto_sync_monitors) commands.trigger(plugins::SyncDisplayPositionsTrigger{});
  if (cli_args->use_native_3dof) {
    fit_tracker->size.reset();
  } else {
    commands.trigger(plugins::ZoomOutCameraTrigger{});
  }
}

void observe_deactivate_monitor(On<plugins::DeactivateMonitorTrigger> trigger, Commands commands,
                                Query<Entity, VideoRendererInfo, Option<MeshMaterial3d>> screens,
                                ResMut<Assets<Image>> images, ResMut<Assets<Mesh>> meshes,
                                ResMut<Assets<StandardMaterial>> materials,
                                ResMut<gpu_capture::GpuCaptureRegistry> registry, MessageWriter<AppExit> exit) {
  const std::uint32_t id = trigger->window.id;
  print_line(fmt::format("Monitor Deactivated: {}", id));
  const ScreenStores stores{*images, *meshes, *materials, *registry};
  std::size_t count = screens.count();
  for (auto [entity, info, material] : screens) {
    if (info.rendering_window.id != id) continue;
    print_line(fmt::format("Removing Entity {}v{}", entity.index, entity.generation));
    release_screen(info, material ? std::optional(material->handle) : std::nullopt, stores);
    commands.entity(entity).despawn();
    --count;
  }
  if (count == 0) {
    print_line("No Window to render, Closing ZiVivaz");
    exit.write(AppExit::success());
  }
}

void rebuild_changed_screen_meshes(MessageReader<plugins::ScreenShapeChanged> changes, Query<VideoRendererInfo> screens,
                                   ResMut<Assets<Mesh>> meshes) {
  for (const auto& change : changes.read()) {
    const VideoRendererInfo* info = screens.get(change.screen);
    if (info == nullptr || !meshes->contains(info->mesh)) continue;
    (void)meshes->insert(info->mesh, screen_mesh(info->width, info->height, info->curvature));
  }
}

}  // namespace kx::tarvel::rendering_window_manager
