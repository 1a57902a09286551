#pragma once
// Logging with module targets.
//
// Every line has a level and a target written as the system's module path
// ("tarvel::ar_server_plugins::udp"). Which lines are written is decided by
// a filter read from the environment variable KELMOXR_LOG: a comma-separated
// list of directives, each either a level ("info") that sets the default or
// "target=level" for a target and everything below it; the longest matching
// target prefix wins. "off" silences a target.
//
// The output form is set per program through set_formatter; the default
// form is "<UTC time> <LEVEL> <target>: <message>".
//
// Thread: every function may be called from any thread, also while the
// process exits (the logger's state is never destroyed).

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace kx::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...

/// A parsed filter. Matching is by target prefix on "::" boundaries.
class Filter {
 public:
  /// Parses a directive list; unknown words are ignored (a malformed
  /// environment variable must not stop a program).
  static Filter parse(std::string_view directives, Level fallback = Level::Error);
  Level level_for(std::string_view target) const;
  /// The most verbose level any directive allows; lets callers skip work.
  Level max_level() const;

 private:
  Level default_ = Level::Error;
  std::vector<std::pair<std::string, Level>> targets_;
};

/// Formats one line (without the trailing newline) into `out`.
using Formatter = std::function<void(Level, std::string_view target, std::string_view message, std::string& out)>;
/// Receives each finished line, newline included.
using Sink = std::function<void(std::string_view line)>;

/// Sets the filter from KELMOXR_LOG, or from `default_directives` when the
/// variable is unset or empty.
void init_from_env(std::string_view default_directives = "error");
void set_filter(Filter filter);
void set_formatter(Formatter formatter);
/// Default sink: standard error.
void set_sink(Sink sink);
void default_format(Level level, std::string_view target, std::string_view message, std::string& out);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

}  // namespace kx::log

#define KX_LOG(level, target, ...)                                              \
  do {                                                                          \
    if (::kx::log::enabled(level, target))                                      \
      ::kx::log::write(level, target, ::fmt::format(__VA_ARGS__));              \
  } while (0)

#define KX_ERROR(target, ...) KX_LOG(::kx::log::Level::Error, target, __VA_ARGS__)
#define KX_WARN(target, ...) KX_LOG(::kx::log::Level::Warn, target, __VA_ARGS__)
#define KX_INFO(target, ...) KX_LOG(::kx::log::Level::Info, target, __VA_ARGS__)
#define KX_DEBUG(target, ...) KX_LOG(::kx::log::Level::Debug, target, __VA_ARGS__)
#define KX_TRACE(target, ...) KX_LOG(::kx::log::Level::Trace, target, __VA_ARGS__)
