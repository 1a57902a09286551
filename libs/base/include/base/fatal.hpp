#pragma once
// The fatal report: how the programs stop on an unrecoverable error.
//
// The report is an empty line, then
//   thread '<name>' (<id>) panicked at <file>:<line>:<column>:
// then the message, all on standard error; the process exits with code 101.
// The control application looks for the word "panicked" in the renderer's
// standard error to tell a crash apart from ordinary output.

#include <string>
#include <string_view>
#if !defined(__clang__)
#include <source_location>
#endif

namespace kx {

/// A source position, defaulted to the caller's. (clang 14 cannot use the
/// standard library's source_location, so it takes the builtins.)
struct SourceLoc {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;
#if defined(__clang__)
  static constexpr SourceLoc current(const char* f = __builtin_FILE(), unsigned l = __builtin_LINE(),
                                     unsigned c = __builtin_COLUMN()) {
    return {f, l, c};
  }
#else
  static constexpr SourceLoc current(std::source_location s = std::source_location::current()) {
    return {s.file_name(), s.line(), s.column()};
  }
#endif
};

inline constexpr int kFatalExitCode = 101;

/// Writes the fatal report for `message` and ends the process with 101.
/// The source location defaults to the caller's.
[[noreturn]] void fatal(std::string_view message, SourceLoc where = SourceLoc::current());

/// The report's text (without writing it); exposed for tests.
std::string fatal_report(std::string_view thread_name, long thread_id, std::string_view file,
                         unsigned line, unsigned column, std::string_view message);

/// Routes uncaught exceptions and std::terminate through the fatal report.
/// Call once at the start of main.
void install_fatal_handlers();

/// Names the calling thread (shown in fatal reports and logs). The main
/// thread is "main" unless renamed.
void set_thread_name(std::string_view name);
std::string current_thread_name();
long current_thread_id();

}  // namespace kx
