// The renderer's entry: command line, GPU probe, then the pose server or
// the workspace.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ar_bridge/ar_bridge.hpp"
#include "ar_drivers/config.hpp"
#include "ar_drivers/detection.hpp"
#include "ar_drivers/events.hpp"
#include "ar_server/logger.hpp"
#include "ar_server_plugins/pose_outputs.hpp"
#include "ar_server_plugins/server_glasses_manager.hpp"
#include "base/debug.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/print_line.hpp"
#include "cli/ar_space_args.hpp"
#include "cli/check_gpu.hpp"
#include "common_qor/cli_args.hpp"
#include "common_qor/storage_manager.hpp"
#include "controller_ui/control_panel.hpp"
#include "controller_ui/display_section.hpp"
#include "data/utils.hpp"
#include "engine/app.hpp"
#include "engine/default_plugins.hpp"
#include "engine/gui.hpp"
#include "gpu_capture/gpu_capture_plugin.hpp"
#include "hand_detection/camera_capture_system.hpp"
#include "plugins/diagnostic_manager.hpp"
#include "plugins/glasses_manager.hpp"
#include "plugins/hand_gesture.hpp"
#include "plugins/hotkey.hpp"
#include "plugins/input_controller.hpp"
#include "plugins/passthrough.hpp"
#include "plugins/passthrough_hand_tracking.hpp"
#include "plugins/popup.hpp"
#include "plugins/recenter.hpp"
#include "plugins/rendering_window_manager/rendering_window_manager_plugin.hpp"
#include "plugins/resource_register.hpp"
#include "plugins/setup.hpp"
#include "plugins/shutdown.hpp"
#include "plugins/ui_connector.hpp"

namespace {

using namespace tarvel;
namespace ev = kx::ar_driver_utils::events;
namespace sc = data::server_command;
using kx::ar_drivers::ArDeviceType;
using kx::ar_drivers::GlassesConfig;

constexpr std::string_view kLog = "tarvel::ar_server";

using kx::print_line;

/// An option's text as the record parsers take it.
std::optional<std::string_view> text_of(const std::optional<std::string>& option) {
  if (!option) return std::nullopt;
  return std::string_view(*option);
}

int run_server(const data::ZiVivazArgs& args, std::optional<ArDeviceType> device_type,
               std::optional<GlassesConfig> glasses_config) {
  ar_server::init_logger(ar_server::kDefaultLogSpec);
  // Where the remote pose source listens, when that is the glasses.
  std::optional<std::string> remote_source;
  if (const auto* remote = device_type ? std::get_if<kx::ar_drivers::ar_device_type::Remote>(&*device_type) : nullptr) {
    remote_source = remote->address;
    KX_INFO(kLog, "Running ArServer: Remote");
  } else if (kx::ar_drivers::list_connected_glasses().empty()) {
    print_line("No glasses connected");
    return 0;
  }
  std::string storage_dir = kx::storage_manager::storage_dir();
  auto filter = ev::parse_imu_filter_arg(text_of(args.imu_filter));
  auto bridge =
      kx::ar_bridge::ArBridge::start(std::move(glasses_config), std::move(device_type), storage_dir, filter);
  const auto& command = *args.command;
  KX_INFO(kLog, "Running ArServer: {}", kx::debug(command));

  kx::engine::App app;
  app.insert_resource(std::move(bridge));
  app.insert_resource(args);
  app.add_plugins(kx::engine::MinimalPlugins{}, plugins::ResourceRegisterPlugin{}, plugins::UiConnectorPlugin{},
                  ar_server_plugins::ServerGlassesManager{}, plugins::ShutdownPlugin{});
  if (const auto* udp = std::get_if<sc::Udp>(&command)) {
    app.add_plugins(ar_server_plugins::ServerUdpHandler{udp->network_config, remote_source});
  } else if (const auto* mouse = std::get_if<sc::Mouse>(&command)) {
    app.add_plugins(ar_server_plugins::ServerMouseHandler{mouse->sensitivity, mouse->invert, mouse->use_hid_driver, {}});
  } else if (const auto* ws = std::get_if<sc::WebSocket>(&command)) {
    app.add_plugins(ar_server_plugins::ServerWebSocketHandler{ws->network_config});
  } else if (const auto* monado = std::get_if<sc::Monado>(&command)) {
    app.add_plugins(ar_server_plugins::ServerMonado{monado->network_config});
  }
  if (!args.connect_ui) app.add_plugins(ar_server_plugins::CliCommandHandlerPlugin{});
  (void)app.run();
  return 0;
}

// Test facility: KX_CAMERA_BACKEND=synthetic[:<format>] puts a synthetic
// camera in place of the system's cameras; unset, the cameras are V4L2's.
plugins::PassthroughPlugin passthrough_plugin() {
  plugins::PassthroughPlugin plugin;
  if (const char* value = std::getenv("KX_CAMERA_BACKEND"); value != nullptr && *value != '\0') {
    auto backend = plugins::camera_backend_from_env_value(value);
    if (!backend) kx::fatal(backend.error());
    plugin.camera_backend = std::move(*backend);
  }
  return plugin;
}

int run_workspace(const data::ZiVivazArgs& args, std::optional<ArDeviceType> device_type,
                  std::optional<GlassesConfig> glasses_config) {
  // The workspace's log output: information and up unless KELMOXR_LOG says
  // otherwise, to standard error.
  kx::log::init_from_env("info");
  auto cli_args = kx::common_qor::parse_cli_args_arg(text_of(args.json)).value_or(kx::common_qor::CliArgs{});

  // GPU settings: one back end; the default one is OpenGL here.
  const bool vulkan = args.use_vulkan.value_or(false);
  std::string power = "HighPerformance";  // the GPU layer's default
  if (args.gpu_preference == "low") power = "LowPower";
  const std::string_view compiler =
      vulkan ? std::string_view("StaticDxc") : data::dx12_compiler_name(data::parse_dx12_compiler_arg(args));
  print_line(vulkan ? "Backends: Some(VULKAN)" : "Backends: Some(GL)");
  print_line("GPU Power Preference: " + power);
  print_line("DXCompiler: " + std::string(compiler));

  if (!device_type) device_type = cli_args.ar_device;
  auto bridge = cli_args.use_native_3dof
                    ? kx::ar_bridge::ArBridge::inert()
                    : kx::ar_bridge::ArBridge::start(std::move(glasses_config), std::move(device_type),
                                                     kx::storage_manager::storage_dir(),
                                                     ev::parse_imu_filter_arg(text_of(args.imu_filter)));
  kx::engine::App app;
  app.insert_resource(std::move(bridge));
  app.insert_resource(cli_args);
  app.insert_resource(args);
  // The set-up opens the window; ending the app is the shutdown's business.
  const auto backend = vulkan ? kx::engine::RenderBackendKind::Vulkan : kx::engine::RenderBackendKind::OpenGl;
  kx::engine::DefaultPlugins defaults;
  defaults.set(kx::engine::RenderPlugin{.backend = backend});
  defaults.set(kx::engine::WindowPlugin{.primary_window = std::nullopt,
                                        .exit_condition = kx::engine::ExitCondition::DontExit});
  // The workspace plugins in their order. Those not in the build yet keep
  // their place as a comment.
  app.add_plugins(std::move(defaults));  // with the engine's mesh picking
  app.add_plugins(kx::engine::GuiPlugin{});  // the panels' immediate-mode GUI
  app.add_plugins(plugins::ResourceRegisterPlugin{});
  app.add_plugins(plugins::diagnostic_manager::DiagnosticManagerPlugin{.gui_schedule = kx::engine::Schedule::GuiPass});
  app.add_plugins(plugins::SetupPlugin{});
  app.add_plugins(plugins::UiConnectorPlugin{});
  app.add_plugins(kx::tarvel::rendering_window_manager::RenderingWindowManagerPlugin{cli_args});
  app.add_plugins(plugins::InputControllerPlugin{});
  app.add_plugins(plugins::GlassesManagerPlugin{});
  app.add_plugins(plugins::RecenterPlugin{});
  app.add_plugins(plugins::popup::PopupPlugin{.gui_schedule = kx::engine::Schedule::GuiPass});
  app.add_plugins(kx::tarvel::gpu_capture::GpuCapturePlugin{});
  app.add_plugins(plugins::HotkeyPlugin{});
  // The panel lists the cameras of the back end the passthrough opens.
  auto passthrough = passthrough_plugin();
  tarvel::controller_ui::ControllerUiPlugin panel;
  panel.gui_text = kx::engine::gui_text;
  panel.gui_schedule = kx::engine::Schedule::GuiPass;
  panel.sections.display = tarvel::controller_ui::display_section;
  panel.list_cameras = [backend = passthrough.camera_backend] {
    kx::hand_detection::camera::CameraCaptureSystem cameras(backend ? backend
                                                                    : kx::camera_capture::default_backend());
    std::vector<tarvel::controller_ui::CameraListEntry> out;
    for (const auto& c : kx::hand_detection::camera::list_cameras(cameras)) out.push_back({c.name, c.index, c.external});
    return out;
  };
  app.add_plugins(std::move(panel));
  if (args.show_debug_grid) app.add_systems(kx::engine::Schedule::Startup, kx::tarvel::data::show_infinite_grid);
  // The passthrough set-up, which starts the detector thread and inserts its
  // slots, goes before hand tracking.
  if (args.passthrough_mode || args.hand_tracking) app.add_plugins(std::move(passthrough));
  if (args.hand_tracking) app.add_plugins(plugins::PassthroughHandTrackingPlugin{}, plugins::HandGesturePlugin{});
  app.add_plugins(plugins::ShutdownPlugin{});
  (void)app.run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  kx::install_fatal_handlers();
  // A peer that went away must give write errors, never end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const auto args = data::parse_command_line(argc, argv);
  if (args.check_gpu) {
    data::check_gpu::check_gpu();
    return 0;
  }
  std::optional<ArDeviceType> device_type;
  if (args.ar_device_type) device_type = kx::ar_drivers::parse_device_type(*args.ar_device_type);
  print_line("Starting Tarvel with AR device type: " + kx::debug(device_type));
  auto glasses_config = kx::ar_drivers::parse_glasses_config_arg(text_of(args.glasses_config));
  if (args.command) return run_server(args, std::move(device_type), std::move(glasses_config));
  return run_workspace(args, std::move(device_type), std::move(glasses_config));
}
