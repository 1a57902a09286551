// Exported statistics-reporter functions.
#include <ctime>

#include "device_handle.hpp"
#include "glasses/glasses.h"
#include "stats/stat_reporter.hpp"

using namespace zembra::xr;

extern "C" {

int xr_stat_reporter_init(void* handle, const char* access_key, const char* secret_key, const char* app_name) try {
  return stat_reporter_init(handle, access_key, secret_key, app_name);
} catch (...) {
  return kErrException;
}

int xr_stat_reporter_glasses_bind(void* handle, int* bind_status) try {
  return stat_reporter_glasses_bind(handle, bind_status, StatSettings::from_environment(), std::time(nullptr),
                                    post_bind_report);
} catch (...) {
  return kErrException;
}

}  // extern "C"
