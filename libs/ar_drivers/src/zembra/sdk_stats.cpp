// The usage-statistics report of Zembra glasses through the library's
// reporter: announced once per process, its outcome sent as a
// `ZembraStatReport` event.

#include <atomic>
#include <system_error>

#include "base/log.hpp"
#include "sdk_driver.hpp"

namespace kx::ar_drivers::zembra {
namespace {

constexpr const char* kTarget = "ar_drivers::zembra";
constexpr const char* kAppName = "KelmoXR";

// Set while a report runs and after one succeeded.
std::atomic<bool> g_stat_reported{false};

std::string_view bind_failure_message(int result) {
  switch (result) {
    case -1: return "Null handle.";
    case -5:
      return "Could not collect bind params (the device has not finished initializing or the firmware refused to "
             "provide a serial number).";
    case -10: return "init was not called for this handle.";
    case -99:
      return "Network error, TLS failure, or non-2xxHTTP status. Inspect the optional http_status out-param to "
             "disambiguate (0 = network failure).";
    default: return "unknown error";
  }
}

void report_stat_result(ZembraSink& sink, int result, const int* http_status) {
  if (result == 0) {
    KX_INFO(kTarget, "zembra_stat result success");
    push_zembra_event(sink, glasses_event::ZembraStatReport{true, std::nullopt});
    return;
  }
  const std::string status = http_status ? std::to_string(*http_status) : std::string("None");
  push_zembra_event(sink, glasses_event::ZembraStatReport{false, std::string(bind_failure_message(result))});
  KX_INFO(kTarget, "zembra_stat result error: {} | {}", result, status);
}

}  // namespace

bool zembra_stat_reported() { return g_stat_reported.load(); }

std::optional<std::thread> start_stat_reporter(const std::shared_ptr<GlassesLibrary>& library, void* handle,
                                               const StatCredentials& credentials,
                                               std::shared_ptr<ZembraSink> sink) {
  bool expected = false;
  if (!g_stat_reported.compare_exchange_strong(expected, true)) {
    KX_INFO(kTarget, "zembra_stat already initialized (or in-flight) this session, skipping");
    return std::nullopt;
  }
  auto init = call_export(library->xr_stat_reporter_init, handle, credentials.app_key.c_str(),
                          credentials.app_id.c_str(), kAppName);
  if (!init || *init != 0) {
    KX_ERROR(kTarget, "zembra_stat init failed: {}", init ? std::to_string(*init) : init.error().to_string());
    g_stat_reported.store(false);
    return std::nullopt;
  }
  KX_INFO(kTarget, "zembra_stat init success");
  const auto bind = library->xr_stat_reporter_glasses_bind;
  if (!bind.fn) {
    KX_ERROR(kTarget, "xr_stat_reporter_glasses_bind: {}", missing_export_error(bind.missing_reason).to_string());
    g_stat_reported.store(false);
    return std::nullopt;
  }
  try {
    // The thread holds the library so that it stays loaded while the report
    // runs; the provider stays valid until the teardown has waited for it.
    return std::thread([library, handle, sink = std::move(sink), bind = bind.fn] {
      const int result = bind(handle, nullptr);
      report_stat_result(*sink, result, nullptr);
      g_stat_reported.store(result == 0);
    });
  } catch (const std::system_error& e) {
    KX_ERROR(kTarget, "zembra_stat could not start its thread: {}", e.what());
    g_stat_reported.store(false);
    return std::nullopt;
  }
}

}  // namespace kx::ar_drivers::zembra
