#include "stat_reporter.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "device_handle.hpp"
#include "glasses/glasses.h"
#include "log.hpp"
#include "product_table.hpp"
#include "stat_report.hpp"

namespace zembra::xr {
namespace {

struct StatEntry {
  std::string access_key;
  std::string secret_key;  // the HMAC key; never sent, never logged
  std::string app_name;
};

struct Registry {
  std::mutex mutex;
  std::map<const void*, StatEntry> entries;  // guarded by mutex
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::optional<StatEntry> find_entry(const void* handle) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.entries.find(handle);
  if (it == r.entries.end()) return std::nullopt;
  return it->second;
}

std::string serial_text(DeviceProviderHandle* handle, SerialKind kind) {
  char buffer[kResponseBufferSize] = {};
  int capacity = kResponseBufferSize;
  return fetch_serial_text(handle, kind, buffer, &capacity) == kOk ? std::string(buffer) : std::string();
}

std::string version_text(DeviceProviderHandle* handle) {
  char buffer[kResponseBufferSize] = {};
  int capacity = kResponseBufferSize;
  return xr_device_provider_get_glasses_version(handle, buffer, &capacity) == kOk ? std::string(buffer)
                                                                                   : std::string();
}

}  // namespace

int stat_reporter_init(void* handle, const char* access_key, const char* secret_key, const char* app_name) {
  if (!handle || !access_key || !secret_key || !app_name || !*access_key || !*secret_key || !*app_name) {
    return kErrArgument;
  }
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.entries[handle] = StatEntry{access_key, secret_key, app_name};
  }
  GLOG_I("StatReporter: initialized for handle=%p app=%s", handle, app_name);
  return kOk;
}

int stat_reporter_glasses_bind(void* handle, int* bind_status, const tl::expected<StatSettings, std::string>& settings,
                               std::time_t now, const StatPost& post) {
  if (bind_status) *bind_status = 0;
  if (!handle) return kErrArgument;
  const std::optional<StatEntry> entry = find_entry(handle);
  if (!entry) {
    GLOG_E("StatReporter: glasses_bind called but reporter not initialized");
    return kStatNotInitialized;
  }
  DeviceProviderHandle* device = as_handle(handle);
  if (!device->provider) {
    GLOG_E("StatReporter: failed to collect bind params");
    return kStatMissingParams;
  }
  BindParams params;
  params.product_id = device->provider->product_id();
  if (const ZembraProduct* product = find_product(params.product_id)) params.product_name = product->market_name;
  params.board_serial = serial_text(device, SerialKind::Board);
  params.product_serial = serial_text(device, SerialKind::Product);
  params.version = version_text(device);
  if (params.board_serial.empty() && params.product_serial.empty()) {
    GLOG_E("StatReporter: failed to collect bind params");
    return kStatMissingParams;
  }
  params.app_name = entry->app_name;

  if (!settings) {
    GLOG_E("StatReporter: report skipped: %s", settings.error().c_str());
    return kErrException;
  }
  if (settings->host.empty()) {
    GLOG_E("StatReporter: report skipped: no statistics service configured (GLASSES_STAT_HOST)");
    return kErrException;
  }

  StatRequest request;
  request.body = bind_body(params);
  request.date = http_date(now);
  const std::string signature = hmac_sha1_hex(entry->secret_key, string_to_sign(md5_hex(request.body), request.date));
  request.authorization = authorization(entry->access_key, signature);

  const StatResponse response = post(*settings, request);
  if (response.status != 0) {
    GLOG_I("StatReporter: POST %s status=%d body=%s", kBindPath, response.status, response.body.c_str());
  } else {
    GLOG_E("StatReporter: POST %s failed, err=%d", kBindPath, response.error);
  }
  if (bind_status) *bind_status = response.status;
  return response.status >= 200 && response.status <= 299 ? kOk : kErrException;
}

}  // namespace zembra::xr
