#pragma once
// Server-mode logging: every record of the process goes to standard output
// as "LEVEL [module::path] message", coloured only on a terminal.

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "base/log.hpp"

namespace tarvel::ar_server {

/// The built-in filter: debug for everything but the USB-access library,
/// the shader translator and the engine (with the persisted values).
inline constexpr std::string_view kDefaultLogSpec =
    "debug,hidapi=off,platform::hid=off,shader=off,engine=off,persistent=off";

/// A parsed log specification: "level", "module", "module=level" items
/// separated by commas, optionally ended by "/regex" on the message text.
/// A module item matches every module path that begins with its text.
struct LogSpec {
  std::optional<kx::log::Level> default_level;
  std::vector<std::pair<std::string, kx::log::Level>> modules;
  std::optional<std::string> pattern;

  /// The level allowed for a module path; the longest matching item wins.
  kx::log::Level level_for(std::string_view target) const;
  kx::log::Level max_level() const;
};

/// Errors: every part that could not be read, joined by "; ".
tl::expected<LogSpec, std::string> parse_log_spec(std::string_view spec);

/// One output line without its line end.
std::string format_log_line(kx::log::Level level, std::string_view target, std::string_view message, bool colour);

/// Reads KELMOXR_LOG (or takes `default_spec`) and installs the logger.
/// An unreadable specification stops the program.
void init_logger(std::string_view default_spec);

}  // namespace tarvel::ar_server
