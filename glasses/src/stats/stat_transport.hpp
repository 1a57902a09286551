// One HTTPS POST of the bind report, with the server's certificate checked
// against the configured CA bundle.
#pragma once

#include <string>

#include "stat_settings.hpp"

namespace zembra::xr {

struct StatRequest {
  std::string body;
  std::string date;
  std::string authorization;
};

struct StatResponse {
  int status = 0;     // 0: no response arrived
  int error = 0;      // the HTTP client's error number when no response arrived
  std::string body;   // at most kMaxResponseBody bytes are kept
};

inline constexpr std::size_t kMaxResponseBody = 64 * 1024;

// Thread: any; blocks up to 5 s to connect and 10 s per read.
StatResponse post_bind_report(const StatSettings& settings, const StatRequest& request);

}  // namespace zembra::xr
