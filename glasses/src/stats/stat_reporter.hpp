// The statistics reporter: per device handle the credentials and the
// application name, and the glasses-bind report sent with them.
#pragma once

#include <ctime>
#include <functional>

#include "stat_settings.hpp"
#include "stat_transport.hpp"

namespace zembra::xr {

inline constexpr int kStatNotInitialized = -10;
inline constexpr int kStatMissingParams = -5;

// 0, or -1 for a null argument or an empty text.
int stat_reporter_init(void* handle, const char* access_key, const char* secret_key, const char* app_name);

using StatPost = std::function<StatResponse(const StatSettings&, const StatRequest&)>;

// One bind report for a device handle (see xr_stat_reporter_glasses_bind).
// `now` gives the Date header's time, `post` sends the request.
// Thread: any; the registry lock is never held during device queries or I/O.
int stat_reporter_glasses_bind(void* handle, int* bind_status, const tl::expected<StatSettings, std::string>& settings,
                               std::time_t now, const StatPost& post);

}  // namespace zembra::xr
