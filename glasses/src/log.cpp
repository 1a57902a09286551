#include "log.hpp"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace zembra::xr {
namespace {

struct LoggerState {
  std::mutex mutex;
  std::uint8_t level = kLogInfo;     // guarded by mutex
  glasses_log_hook hook = nullptr;   // guarded by mutex
};

LoggerState& logger() {
  static LoggerState state;
  return state;
}

}  // namespace

void print_message(std::uint8_t level, const char* tag, const char* format, ...) {
  LoggerState& state = logger();
  std::lock_guard lock(state.mutex);
  if (level > state.level) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  char letter = 0;
  FILE* stream = stdout;
  switch (level) {
    case kLogError: letter = 'E'; stream = stderr; break;
    case kLogInfo: letter = 'I'; break;
    case kLogDebug: letter = 'D'; break;
    default: return;
  }
  std::fprintf(stream, "[%c][%s] %s\n", letter, tag, text);
  std::fflush(stream);
  if (state.hook) state.hook(level, tag, text);
}

void set_log_level(int level) {
  LoggerState& state = logger();
  std::lock_guard lock(state.mutex);
  state.level = (level >= 0 && level < 3) ? static_cast<std::uint8_t>(level) : kLogDebug;
}

int log_level() {
  LoggerState& state = logger();
  std::lock_guard lock(state.mutex);
  return state.level;
}

void set_log_hook(glasses_log_hook hook) {
  LoggerState& state = logger();
  std::lock_guard lock(state.mutex);
  state.hook = hook;
}

}  // namespace zembra::xr
