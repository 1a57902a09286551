// The library's one logger: level filter, "[L][tag] message" lines on the
// standard streams and the host's hook.
#pragma once

#include <cstdint>

#include "glasses/glasses.h"

namespace zembra::xr {

inline constexpr std::uint8_t kLogError = 1;
inline constexpr std::uint8_t kLogInfo = 2;
inline constexpr std::uint8_t kLogDebug = 3;
inline constexpr const char* kLogTag = "libglasses";

// Formats and writes one message. Messages longer than 1023 characters are
// cut. Thread: any; lines never interleave and the hook is never re-entered.
void print_message(std::uint8_t level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Stores 0..2 unchanged and anything else as 3.
void set_log_level(int level);
int log_level();
void set_log_hook(glasses_log_hook hook);

}  // namespace zembra::xr

#define GLOG_E(...) ::zembra::xr::print_message(::zembra::xr::kLogError, ::zembra::xr::kLogTag, __VA_ARGS__)
#define GLOG_I(...) ::zembra::xr::print_message(::zembra::xr::kLogInfo, ::zembra::xr::kLogTag, __VA_ARGS__)
#define GLOG_D(...) ::zembra::xr::print_message(::zembra::xr::kLogDebug, ::zembra::xr::kLogTag, __VA_ARGS__)
