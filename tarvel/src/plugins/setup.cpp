#include "plugins/setup.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/debug.hpp"
#include "base/log.hpp"
#include "base/print_line.hpp"
#include "common_qor/monitor_handler.hpp"
#include "data/settings_changes.hpp"
#include "engine/camera.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/sub_app.hpp"
#include "plugins/ui_triggers.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
namespace cq = kx::common_qor;

constexpr std::string_view kLog = "tarvel::plugins::setup";
constexpr float kDegreesToRadians = 0.017453292f;

using kx::print_line;

Transform engine_transform(const cq::Transform& t) {
  Transform out;
  out.translation = Vec3(t.translation[0], t.translation[1], t.translation[2]);
  out.rotation = quat_from_xyzw(t.rotation);
  out.scale = Vec3(t.scale[0], t.scale[1], t.scale[2]);
  return out;
}

/// A full-window overlay with its content centred.
Node centred_overlay(Display display) {
  return Node{.display = display,
              .position_type = PositionType::Absolute,
              .left = Val::px(0),
              .top = Val::px(0),
              .width = Val::percent(100),
              .height = Val::percent(100),
              .flex_direction = FlexDirection::Column,
              .justify_content = JustifyContent::Center,
              .align_items = AlignItems::Center};
}

/// The render side's copy step: whether any GPU pipeline is still waiting.
void update_pipelines_ready(Res<MainWorld> main, Res<RenderDevice> device) {
  if (auto* ready = main->world->get_resource<PipelinesReady>()) ready->value = device->backend->pipelines_ready();
}

}  // namespace

DisplayLookup DisplayLookup::from_desktop() {
  auto desktop = std::make_shared<cq::CommonMonitorHandler>();
  return DisplayLookup{[desktop](std::int32_t x, std::int32_t y) { return desktop->display_id_at_point(x, y); },
                       [desktop](std::uint32_t index) { return desktop->get_rendering_window(index); }};
}

bool should_track_monitors(Res<AppState> app_state) { return !app_state->window_requested; }

void track_monitors(Query<Entity, const Monitor, Added<Monitor>> monitors, Res<cq::CliArgs> cli_args,
                    Res<DisplayLookup> displays, ResMut<AppState> app_state, ResMut<DesiredMonitor> desired,
                    Commands commands) {
  if (app_state->window_requested) return;
  std::optional<std::pair<Entity, const Monitor*>> chosen;
  for (auto [entity, monitor] : monitors) {
    if (!cli_args->monitor) {
      print_line("No monitor from arg, using first monitor");
      chosen.emplace(entity, &monitor);
      break;
    }
    if (cli_args->monitor->is_display_at_point(monitor.physical_position.x, monitor.physical_position.y,
                                               displays->display_id_at_point)) {
      chosen.emplace(entity, &monitor);
      break;
    }
  }
  if (!chosen) {
    KX_ERROR(kLog, "No monitor found");
    return;
  }
  const auto [entity, monitor] = *chosen;
  print_line("Selected Monitor: " + monitor->name.value_or("<no name>"));

  Window window;
  window.title = kWorkspaceWindowTitle;
  window.position = WindowPosition::centered(MonitorSelection::of(entity));
  window.resizable = false;
  window.window_level = WindowLevel::AlwaysOnTop;
  window.mode = WindowMode::Windowed;
  if (!desired->selection) desired->selection = MonitorSelection::of(entity);
  app_state->window_requested = true;
  commands.trigger(SetupCameraTrigger{std::move(window), entity});
}

void observe_setup_camera_trigger(On<SetupCameraTrigger> trigger, Commands commands,
                                  Query<Entity, With<PrimaryWindow>> primary_windows,
                                  Res<AppSettingsValue> app_settings, ResMut<AppState> app_state,
                                  Res<cq::CliArgs> cli_args, ResMut<ImmersiveSceneValue> immersive_scene,
                                  Option<ResMut<AssetServer>> asset_server) {
  // The window: the one primary window takes the description, else a new
  // one opens.
  RenderTarget target = RenderTarget::primary_window();
  if (auto existing = primary_windows.single()) {
    commands.entity(*existing).insert(trigger->window);
  } else {
    const Entity window = commands
                              .spawn(trigger->window, MonitorRef{trigger->monitor}, PrimaryWindow{},
                                     CursorIcon{SystemCursorIcon::Pointer})
                              .id();
    target = RenderTarget::window(window);
  }

  // The camera: five units back from the origin, looking along -Z.
  const float fov = app_settings->get().camera_fov_angle * kDegreesToRadians;
  Camera camera;
  camera.target = target;
  camera.clear_color = ClearColorConfig::custom(Color::black());
  camera.hdr = true;
  const Entity camera_entity =
      commands
          .spawn(camera, PerspectiveProjection{.fov = fov, .aspect_ratio = 1.0f, .near = 0.1f, .far = 1000.0f},
                 Transform::from_xyz(0, 0, 5).looking_at(Vec3(0.0f), Vec3(0, 1, 0)), IsDefaultUiCamera{},
                 WorkspaceCamera{}, InputControllableEntity{.damping = 0.5f, .velocity = Vec3(0.0f)})
          .id();
  app_state->camera_entity = camera_entity;

  commands.spawn(centred_overlay(Display::Flex), LoadingScreen{}, BackgroundColor{Color::black()},
                 GlobalZIndex{10})
      .with_children([](ChildSpawner& c) {
        c.spawn(Text{kLoadingText}, TextFont{.font_size = 32.0f}, TextColor{Color::white()});
      });
  commands.spawn(centred_overlay(Display::None), RecenterOverlay{}, GlobalZIndex{5})
      .with_children([](ChildSpawner& c) {
        c.spawn(Text{kRecenterHintText}, TextFont{.font_size = 28.0f}, TextColor{Color::srgb(0.9f, 0.9f, 0.9f)});
      });

  // Immersive environments, each where it was last placed.
  for (const cq::ImmersiveAsset& asset : cli_args->immersive_assets) {
    print_line("Adding immersive asset: " + kx::debug(asset));
    cq::Transform placement;
    const auto& placements = immersive_scene->get();
    if (auto it = placements.find(asset.name); it != placements.end()) {
      placement = it->second;
    } else {
      placement = kx::tarvel::data::first_asset_placement();
      // A failed save logs itself; the placement is used all the same.
      (void)kx::tarvel::data::store_asset_placement(*immersive_scene, asset.name, placement);
    }
    Handle<Scene> scene{};
    if (asset_server) {
      scene = asset_server->load_scene(asset.path);
    } else {
      KX_ERROR(kLog, "no asset loader: immersive asset {} not loaded", asset.name);
    }
    commands.spawn(SceneRoot{scene}, engine_transform(placement), SceneComponent{asset.name});
  }

  commands.trigger(InitialRenderingMonitorsTrigger{});
}

void observe_initial_rendering_monitors_trigger(On<InitialRenderingMonitorsTrigger>, Commands commands,
                                                Res<cq::CliArgs> cli_args, Res<data::ZiVivazArgs> args,
                                                Res<DisplaySetupsValue> display_setups, ResMut<UiState> ui_state,
                                                Res<DisplayLookup> displays) {
  const cq::CliArgs& cli = *cli_args;
  if (cli.ar_space_display_setup) {
    const std::string& name = *cli.ar_space_display_setup;
    print_line("Zi Vivaz Display Setup: " + name);
    const auto& setups = display_setups->get().setups;
    auto it = setups.find(name);
    if (it == setups.end()) {
      KX_ERROR(kLog, "Zi Vivaz Display Setup not found: {}", name);
      return;
    }
    if (cli.initial_rendering_monitors.size() < it->second.size()) {
      KX_ERROR(kLog, "Monitor count is less than transforms count");
      return;
    }
    commands.trigger(ActivateZiVivazDisplaySetupTrigger{name, it->second, cli.initial_rendering_monitors});
    ui_state->layout_setup_name = name;
    print_line("Activated Zi Vivaz Display Setup: " + name);
    return;
  }
  if (cli.fixed_row_column) {
    print_line("Fixed Row Column: " + kx::debug(*cli.fixed_row_column));
    commands.trigger(ActivateFixedDisplaySetupTrigger{cli.initial_rendering_monitors, *cli.fixed_row_column});
    return;
  }
  if (!cli.initial_rendering_monitors.empty()) {
    commands.trigger(ActivateMonitorTrigger{cli.initial_rendering_monitors});
    return;
  }
  if (displays->get_rendering_window) {
    if (auto window = displays->get_rendering_window(args->monitor_index)) {
      commands.trigger(ActivateMonitorTrigger{{std::move(*window)}});
    }
  }
}

void set_full_screen_on_windows_after_delay(Local<BorderlessCountdown> countdown, ResMut<DesiredMonitor> desired,
                                            Query<Window, With<PrimaryWindow>> primary_windows,
                                            Option<Res<PipelinesReady>> pipelines) {
  if (countdown->done || !desired->selection) return;
  Window* window = primary_windows.single();
  if (window == nullptr) return;
  ++countdown->frames;
  const bool ready = !pipelines || pipelines->value;
  if (countdown->frames < kBorderlessAfterFrames || !ready) return;
  const MonitorSelection selection = *desired->selection;
  desired->selection.reset();
  print_line("Setting borderless (frame: " + std::to_string(countdown->frames) +
             ", pipelines ready: " + (ready ? "true" : "false") + ")");
  window->mode = WindowMode::BorderlessFullscreen;
  window->mode_monitor = selection;
  countdown->done = true;
}

void remove_windows_loading_state(Local<std::uint8_t> ready_frames, Res<PipelinesReady> pipelines,
                                  Query<Entity, With<LoadingScreen>> loading, Commands commands) {
  if (*ready_frames > kLoadingFrames) return;
  if (pipelines->value) ++*ready_frames;
  if (*ready_frames != kLoadingFrames) return;
  print_line("Pipelines is ready");
  for (Entity e : loading) commands.entity(e).despawn();
}

void update_cursor_icon(Res<ButtonInput<MouseButton>> buttons, Query<CursorIcon> icons) {
  constexpr MouseButton kButtons[] = {MouseButton::Left, MouseButton::Right, MouseButton::Middle};
  std::optional<SystemCursorIcon> icon;
  if (std::any_of(std::begin(kButtons), std::end(kButtons), [&](MouseButton b) { return buttons->just_released(b); })) {
    icon = SystemCursorIcon::Pointer;
  } else if (buttons->any_just_pressed(kButtons)) {
    icon = SystemCursorIcon::Move;
  }
  if (!icon) return;
  for (CursorIcon& c : icons) c.icon = *icon;
}

void update_recenter_overlay_visibility(Res<AppState> app_state, Query<Node, With<RecenterOverlay>> overlays) {
  const Display display = app_state->recenter_overlay_visible ? Display::Flex : Display::None;
  for (Node& node : overlays) node.display = display;
}

void focus_primary_window(MessageReader<FocusPrimaryWindow> requests, Query<Window, With<PrimaryWindow>> windows) {
  if (requests.read().empty()) return;
  Window* window = windows.single();
  if (window == nullptr) return;
  window->set_cursor_position(glm::vec2(static_cast<float>(window->resolution.physical_width) / 2.0f,
                                        static_cast<float>(window->resolution.physical_height) / 2.0f));
  window->focused = true;
}

void handle_window_close(MessageReader<WindowCloseRequested> requests, MessageWriter<AppExit> exit) {
  for (const auto& request : requests.read()) {
    (void)request;
    exit.write(AppExit::success());
  }
}

void SetupPlugin::build(App& app) const {
  app.insert_resource(DesiredMonitor{});
  if (!app.world().contains_resource<DisplayLookup>()) app.insert_resource(DisplayLookup::from_desktop());
  app.add_observer(observe_setup_camera_trigger);
  app.add_observer(observe_initial_rendering_monitors_trigger);
  app.add_message<FocusPrimaryWindow>();
  app.add_systems(Schedule::Update, system(track_monitors).run_if(should_track_monitors),
                  system(update_cursor_icon).run_if(not_(should_block_input)), update_recenter_overlay_visibility,
                  handle_window_close, focus_primary_window);
  app.insert_resource(PipelinesReady{});
  app.sub_app<RenderApp>().add_systems(RenderSchedule::Extract, update_pipelines_ready);
  app.add_systems(Schedule::Update, group(set_full_screen_on_windows_after_delay, remove_windows_loading_state));
}

}  // namespace tarvel::plugins
