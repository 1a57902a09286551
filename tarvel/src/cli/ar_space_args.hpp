#pragma once
// The renderer's command line: options, server sub-commands and the parser.
//
// The option names, value forms and defaults are a contract with the control
// application, which builds this command line when it starts the renderer.
// Options come from the command line only; no environment variable fills
// them in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/describe.hpp"

namespace tarvel::data {

/// The renderer's version, as `--version` prints it.
inline constexpr std::string_view kVersion = "0.0.1";

/// Host and port of the network pose outputs.
struct NetworkConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 4242;
  bool operator==(const NetworkConfig&) const = default;
};
KX_RECORD(NetworkConfig, KX_FIELD(host), KX_FIELD(port))

namespace server_command {
struct Mouse {
  float sensitivity = 2000.0f;
  bool use_hid_driver = false;
  bool invert = false;
  bool operator==(const Mouse&) const = default;
};
KX_VARIANT_STRUCT(Mouse, KX_FIELD(sensitivity), KX_FIELD(use_hid_driver), KX_FIELD(invert))
struct Udp {
  NetworkConfig network_config;
  bool operator==(const Udp&) const = default;
};
KX_VARIANT_STRUCT(Udp, KX_FIELD(network_config))
struct WebSocket {
  NetworkConfig network_config;
  bool operator==(const WebSocket&) const = default;
};
KX_VARIANT_STRUCT(WebSocket, KX_FIELD(network_config))
struct Monado {
  NetworkConfig network_config;
  bool operator==(const Monado&) const = default;
};
KX_VARIANT_STRUCT(Monado, KX_FIELD(network_config))
using ServerCommand = std::variant<Mouse, Udp, WebSocket, Monado>;
KX_VARIANT_ENUM(ServerCommand)
}  // namespace server_command
using server_command::ServerCommand;

/// The parsed command line.
struct ZiVivazArgs {
  bool connect_ui = false;
  std::optional<std::string> json;
  std::uint32_t monitor_index = 0;
  std::optional<bool> use_vulkan;
  std::optional<std::string> gpu_preference = std::string("high");
  std::optional<std::string> dxcompiler;
  std::optional<std::string> ar_device_type;
  bool check_gpu = false;
  std::optional<std::string> imu_filter;
  bool show_debug_grid = false;
  bool passthrough_mode = false;
  bool hand_tracking = false;
  std::optional<std::uint32_t> passthrough_camera_id;
  std::optional<std::string> glasses_config;
  std::optional<std::string> zivivaz_assets;
  std::optional<ServerCommand> command;
};
KX_RECORD(ZiVivazArgs, KX_FIELD(connect_ui), KX_FIELD(json), KX_FIELD(monitor_index), KX_FIELD(use_vulkan),
          KX_FIELD(gpu_preference), KX_FIELD(dxcompiler), KX_FIELD(ar_device_type), KX_FIELD(check_gpu),
          KX_FIELD(imu_filter), KX_FIELD(show_debug_grid), KX_FIELD(passthrough_mode), KX_FIELD(hand_tracking),
          KX_FIELD(passthrough_camera_id), KX_FIELD(glasses_config), KX_FIELD(zivivaz_assets),
          KX_FIELD(command))

/// What the parser asks the program to do instead of starting: print `text`
/// (to standard output for help and version, standard error for errors) and
/// end with `exit_code` (0 or 2).
struct ParseExit {
  int exit_code = 0;
  std::string text;
  bool to_stderr() const { return exit_code != 0; }
};

using ParseOutcome = std::variant<ZiVivazArgs, ParseExit>;

inline constexpr int kUsageExitCode = 2;

/// Parses the arguments that follow the program name.
ParseOutcome parse_args(std::span<const std::string_view> args);

/// Parses the process's command line; prints and ends the process for help,
/// version and errors.
ZiVivazArgs parse_command_line(int argc, char** argv);

/// The DX12 shader compiler choice of `--dxcompiler`.
enum class Dx12Compiler { Fxc, StaticDxc };
/// "dxc" in any letter case gives the statically linked DXC; anything else,
/// or no option, gives FXC.
Dx12Compiler parse_dx12_compiler_arg(const ZiVivazArgs& args);
std::string_view dx12_compiler_name(Dx12Compiler c);

}  // namespace tarvel::data
