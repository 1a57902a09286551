#include "cli/ar_space_args.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <fmt/format.h>

#include "base/text.hpp"

namespace tarvel::data {
namespace {

constexpr std::string_view kProgram = "tarvel";

enum class Kind { Flag, Text, U32, Bool, F32, U16 };

enum class Opt {
  // top level
  ConnectUi, Json, MonitorIndex, UseVulkan, GpuPreference, DxCompiler, ArDeviceType, CheckGpu, ImuFilter,
  ShowDebugGrid, PassthroughMode, HandTracking, PassthroughCameraId, GlassesConfig, ZivivazAssets,
  // sub-commands
  Sensitivity, UseHidDriver, Invert, Host, Port,
  // built in
  Help, Version,
};

struct OptionSpec {
  Opt id;
  std::string_view long_name;
  char short_name;  // 0 = none
  std::string_view value_name;  // empty = flag
  Kind kind;
  std::string_view help;
  std::string_view default_value;  // shown in help
};

constexpr std::array kTopOptions{
    OptionSpec{Opt::ConnectUi, "connect-ui", 'c', "", Kind::Flag, "", ""},
    OptionSpec{Opt::Json, "json", 'j', "JSON", Kind::Text, "", ""},
    OptionSpec{Opt::MonitorIndex, "monitor-index", 'm', "MONITOR_INDEX", Kind::U32, "", "0"},
    OptionSpec{Opt::UseVulkan, "use-vulkan", 'u', "USE_VULKAN", Kind::Bool, "Use Vulkan backend", ""},
    OptionSpec{Opt::GpuPreference, "gpu-preference", 'g', "GPU_PREFERENCE", Kind::Text, "GPU preference: high, low",
               "high"},
    OptionSpec{Opt::DxCompiler, "dxcompiler", 0, "DXCOMPILER", Kind::Text, "DXCompiler for windows dx12: dxc, fxc",
               ""},
    OptionSpec{Opt::ArDeviceType, "ar-device-type", 0, "AR_DEVICE_TYPE", Kind::Text, "AR device type", ""},
    OptionSpec{Opt::CheckGpu, "check-gpu", 0, "", Kind::Flag, "", ""},
    OptionSpec{Opt::ImuFilter, "imu-filter", 0, "IMU_FILTER", Kind::Text,
               "IMU filter type: plain, madgwick, mahony, fusion-ahrs", ""},
    OptionSpec{Opt::ShowDebugGrid, "show-debug-grid", 0, "", Kind::Flag, "", ""},
    OptionSpec{Opt::PassthroughMode, "passthrough-mode", 0, "", Kind::Flag, "Enable camera passthrough mode", ""},
    OptionSpec{Opt::HandTracking, "hand-tracking", 0, "", Kind::Flag, "Enable hand tracking", ""},
    OptionSpec{Opt::PassthroughCameraId, "passthrough-camera-id", 0, "PASSTHROUGH_CAMERA_ID", Kind::U32,
               "Camera index to use for passthrough mode", ""},
    OptionSpec{Opt::GlassesConfig, "glasses-config", 0, "GLASSES_CONFIG", Kind::Text, "Glasses config JSON", ""},
    OptionSpec{Opt::ZivivazAssets, "zivivaz-assets", 0, "ZIVIVAZ_ASSETS", Kind::Text,
               "Path to zivivaz_assets directory", ""},
    OptionSpec{Opt::Help, "help", 'h', "", Kind::Flag, "Print help", ""},
    OptionSpec{Opt::Version, "version", 'V', "", Kind::Flag, "Print version", ""},
};

constexpr std::array kMouseOptions{
    OptionSpec{Opt::Sensitivity, "sensitivity", 0, "SENSITIVITY", Kind::F32, "", "2000.0"},
    OptionSpec{Opt::UseHidDriver, "use-hid-driver", 0, "USE_HID_DRIVER", Kind::Bool, "", "false"},
    OptionSpec{Opt::Invert, "invert", 0, "INVERT", Kind::Bool, "", "false"},
    OptionSpec{Opt::Help, "help", 'h', "", Kind::Flag, "Print help", ""},
};

constexpr std::array kNetworkOptions{
    OptionSpec{Opt::Host, "host", 0, "HOST", Kind::Text, "", "127.0.0.1"},
    OptionSpec{Opt::Port, "port", 0, "PORT", Kind::U16, "", "4242"},
    OptionSpec{Opt::Help, "help", 'h', "", Kind::Flag, "Print help", ""},
};

constexpr std::array<std::string_view, 4> kCommands{"mouse", "udp", "web-socket", "monado"};

/// One level of the parser: the top level or a sub-command.
struct Level {
  std::string_view name;  // "" for the top level
  std::span<const OptionSpec> options;
};

std::string display(const OptionSpec& o) {
  std::string s = fmt::format("--{}", o.long_name);
  if (!o.value_name.empty()) s += fmt::format(" <{}>", o.value_name);
  return s;
}

std::string usage_line(const Level& level) {
  if (level.name.empty()) return fmt::format("Usage: {} [OPTIONS] [COMMAND]", kProgram);
  return fmt::format("Usage: {} {} [OPTIONS]", kProgram, level.name);
}

ParseExit error(const Level& level, std::string_view message) {
  return ParseExit{kUsageExitCode,
                   fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, usage_line(level))};
}

std::string help_text(const Level& level) {
  std::string out;
  out += usage_line(level) + "\n\n";
  if (level.name.empty()) {
    out += "Commands:\n";
    for (auto c : kCommands) out += fmt::format("  {}\n", c);
    out += "  help        Print this message or the help of the given subcommand(s)\n\n";
  }
  out += "Options:\n";
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t width = 0;
  for (const auto& o : level.options) {
    std::string left = o.short_name ? fmt::format("-{}, ", o.short_name) : std::string("    ");
    left += display(o);
    std::string right(o.help);
    if (o.kind == Kind::Bool) right += std::string(right.empty() ? "" : " ") + "[possible values: true, false]";
    if (!o.default_value.empty())
      right += std::string(right.empty() ? "" : " ") + fmt::format("[default: {}]", o.default_value);
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  for (auto& [left, right] : rows) {
    if (right.empty())
      out += fmt::format("  {}\n", left);
    else
      out += fmt::format("  {:<{}}  {}\n", left, width, right);
  }
  return out;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > max) return std::nullopt;
  return v;
}

std::optional<float> parse_f32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::string lower = kx::to_lower(text);
  std::string_view t = lower;
  bool neg = false;
  if (t.starts_with('-')) {
    neg = true;
    t.remove_prefix(1);
  }
  if (t == "inf" || t == "infinity") return neg ? -INFINITY : INFINITY;
  if (t == "nan") return NAN;
  float v = 0;
  auto [end, ec] = std::from_chars(lower.data(), lower.data() + lower.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != lower.data() + lower.size()) return std::nullopt;
  return v;
}

/// Applies one option value; returns an error message on a bad value.
std::optional<std::string> apply(ZiVivazArgs& args, ServerCommand* cmd, const OptionSpec& o, std::string_view value) {
  auto invalid = [&](std::string_view why) {
    return fmt::format("invalid value '{}' for '{}': {}", value, display(o), why);
  };
  auto as_bool = [&]() -> std::optional<bool> {
    if (value == "true") return true;
    if (value == "false") return false;
    return std::nullopt;
  };
  auto as_u32 = [&]() -> std::optional<std::uint32_t> {
    auto v = parse_unsigned(value, 0xFFFFFFFFull);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
  };
  auto network = [&]() -> NetworkConfig& {
    return std::visit(
        [](auto& c) -> NetworkConfig& {
          if constexpr (requires { c.network_config; })
            return c.network_config;
          else
            std::abort();  // the table only offers --host/--port to network commands
        },
        *cmd);
  };
  std::string s(value);
  switch (o.id) {
    case Opt::Json: args.json = s; break;
    case Opt::GpuPreference: args.gpu_preference = s; break;
    case Opt::DxCompiler: args.dxcompiler = s; break;
    case Opt::ArDeviceType: args.ar_device_type = s; break;
    case Opt::ImuFilter: args.imu_filter = s; break;
    case Opt::GlassesConfig: args.glasses_config = s; break;
    case Opt::ZivivazAssets: args.zivivaz_assets = s; break;
    case Opt::MonitorIndex: {
      auto v = as_u32();
      if (!v) return invalid("expected an integer from 0 to 4294967295");
      args.monitor_index = *v;
      break;
    }
    case Opt::PassthroughCameraId: {
      auto v = as_u32();
      if (!v) return invalid("expected an integer from 0 to 4294967295");
      args.passthrough_camera_id = *v;
      break;
    }
    case Opt::UseVulkan: {
      auto v = as_bool();
      if (!v) return invalid("[possible values: true, false]");
      args.use_vulkan = *v;
      break;
    }
    case Opt::Sensitivity: {
      auto v = parse_f32(value);
      if (!v) return invalid("invalid float literal");
      std::get<server_command::Mouse>(*cmd).sensitivity = *v;
      break;
    }
    case Opt::UseHidDriver: {
      auto v = as_bool();
      if (!v) return invalid("[possible values: true, false]");
      std::get<server_command::Mouse>(*cmd).use_hid_driver = *v;
      break;
    }
    case Opt::Invert: {
      auto v = as_bool();
      if (!v) return invalid("[possible values: true, false]");
      std::get<server_command::Mouse>(*cmd).invert = *v;
      break;
    }
    case Opt::Host: network().host = s; break;
    case Opt::Port: {
      auto v = parse_unsigned(value, 0xFFFF);
      if (!v) return invalid("expected an integer from 0 to 65535");
      network().port = static_cast<std::uint16_t>(*v);
      break;
    }
    case Opt::ConnectUi: args.connect_ui = true; break;
    case Opt::CheckGpu: args.check_gpu = true; break;
    case Opt::ShowDebugGrid: args.show_debug_grid = true; break;
    case Opt::PassthroughMode: args.passthrough_mode = true; break;
    case Opt::HandTracking: args.hand_tracking = true; break;
    case Opt::Help:
    case Opt::Version: break;  // handled by the caller
  }
  return std::nullopt;
}

const OptionSpec* find_long(const Level& level, std::string_view name) {
  for (const auto& o : level.options)
    if (o.long_name == name) return &o;
  return nullptr;
}
const OptionSpec* find_short(const Level& level, char c) {
  for (const auto& o : level.options)
    if (o.short_name == c) return &o;
  return nullptr;
}

bool looks_like_option(std::string_view a) { return a.size() > 1 && a.front() == '-'; }

std::optional<ServerCommand> command_for(std::string_view word) {
  if (word == "mouse") return server_command::Mouse{};
  if (word == "udp") return server_command::Udp{};
  if (word == "web-socket") return server_command::WebSocket{};
  if (word == "monado") return server_command::Monado{};
  return std::nullopt;
}

Level level_of(std::string_view word) {
  if (word == "mouse") return Level{word, kMouseOptions};
  return Level{word, kNetworkOptions};
}

}  // namespace

ParseOutcome parse_args(std::span<const std::string_view> argv) {
  ZiVivazArgs args;
  const Level top{"", kTopOptions};
  Level level = top;
  ServerCommand* cmd = nullptr;
  std::set<Opt> seen;

  // Handles one option occurrence whose value (if it takes one) is `value`.
  auto take = [&](const OptionSpec& o, std::optional<std::string_view> value) -> std::optional<ParseExit> {
    if (o.id == Opt::Help) return ParseExit{0, help_text(level)};
    if (o.id == Opt::Version) return ParseExit{0, fmt::format("{} {}\n", kProgram, kVersion)};
    if (!seen.insert(o.id).second)
      return error(level, fmt::format("the argument '{}' cannot be used multiple times", display(o)));
    if (o.kind == Kind::Flag && value)
      return error(level, fmt::format("unexpected value '{}' for '--{}' found; no more were expected", *value,
                                      o.long_name));
    if (o.kind != Kind::Flag && !value)
      return error(level, fmt::format("a value is required for '{}' but none was supplied", display(o)));
    if (auto bad = apply(args, cmd, o, value.value_or(""))) return error(level, *bad);
    return std::nullopt;
  };

  for (std::size_t i = 0; i < argv.size(); ++i) {
    std::string_view a = argv[i];
    auto next_value = [&]() -> std::optional<std::string_view> {
      if (i + 1 < argv.size() && !looks_like_option(argv[i + 1])) return argv[++i];
      return std::nullopt;
    };
    if (a == "--") {
      if (i + 1 < argv.size()) return error(level, fmt::format("unexpected argument '{}' found", argv[i + 1]));
      break;
    }
    if (a.starts_with("--")) {
      std::string_view body = a.substr(2);
      std::optional<std::string_view> inline_value;
      if (auto eq = body.find('='); eq != std::string_view::npos) {
        inline_value = body.substr(eq + 1);
        body = body.substr(0, eq);
      }
      const OptionSpec* o = find_long(level, body);
      if (!o) return error(level, fmt::format("unexpected argument '--{}' found", body));
      std::optional<std::string_view> value = inline_value;
      if (!value && o->kind != Kind::Flag) value = next_value();
      if (auto exit = take(*o, value)) return *exit;
      continue;
    }
    if (looks_like_option(a)) {
      // A cluster of short options: flags, then at most one that takes the
      // rest (after an optional '=') or the next argument as its value.
      for (std::size_t k = 1; k < a.size(); ++k) {
        const OptionSpec* o = find_short(level, a[k]);
        if (!o) return error(level, fmt::format("unexpected argument '-{}' found", a[k]));
        if (o->kind == Kind::Flag) {
          if (k + 1 < a.size() && a[k + 1] == '=') {
            return error(level, fmt::format("unexpected value '{}' for '--{}' found; no more were expected",
                                            a.substr(k + 2), o->long_name));
          }
          if (auto exit = take(*o, std::nullopt)) return *exit;
          continue;
        }
        std::optional<std::string_view> value;
        std::string_view rest = a.substr(k + 1);
        if (rest.starts_with('=')) rest.remove_prefix(1);
        if (!rest.empty() || k + 1 < a.size())
          value = rest;
        else
          value = next_value();
        if (auto exit = take(*o, value)) return *exit;
        break;
      }
      continue;
    }
    // A positional word: the sub-command (only at the top level).
    if (cmd != nullptr) return error(level, fmt::format("unexpected argument '{}' found", a));
    if (a == "help") {
      if (i + 1 < argv.size()) {
        std::string_view what = argv[i + 1];
        if (!command_for(what)) return error(top, fmt::format("unrecognized subcommand '{}'", what));
        return ParseExit{0, help_text(level_of(what))};
      }
      return ParseExit{0, help_text(top)};
    }
    auto c = command_for(a);
    if (!c) return error(level, fmt::format("unrecognized subcommand '{}'", a));
    args.command = std::move(*c);
    cmd = &*args.command;
    level = level_of(a);
    seen.clear();
  }
  return args;
}

ZiVivazArgs parse_command_line(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto outcome = parse_args(args);
  if (auto* parsed = std::get_if<ZiVivazArgs>(&outcome)) return std::move(*parsed);
  const auto& exit = std::get<ParseExit>(outcome);
  std::FILE* out = exit.to_stderr() ? stderr : stdout;
  std::fwrite(exit.text.data(), 1, exit.text.size(), out);
  std::fflush(out);
  std::exit(exit.exit_code);
}

Dx12Compiler parse_dx12_compiler_arg(const ZiVivazArgs& args) {
  if (args.dxcompiler && kx::to_lower(*args.dxcompiler) == "dxc") return Dx12Compiler::StaticDxc;
  return Dx12Compiler::Fxc;
}

std::string_view dx12_compiler_name(Dx12Compiler c) { return c == Dx12Compiler::StaticDxc ? "StaticDxc" : "Fxc"; }

}  // namespace tarvel::data
