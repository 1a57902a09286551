// Exported settings and identity functions: brightness, volume, film, duty
// cycle, display mode, 2D/3D, version, serial hash and the native mode of
// Korr glasses.
#include <cmath>
#include <cstring>

#include "device_handle.hpp"
#include "glasses/glasses.h"
#include "log.hpp"
#include "product_table.hpp"
#include "sha256.hpp"

using namespace zembra::xr;

namespace {

int product_of(DeviceProviderHandle* h) { return h->provider ? h->provider->product_id() : 0; }
bool v1_commands(DeviceProviderHandle* h) { return uses_v1_commands(product_of(h)); }
bool is_korr(DeviceProviderHandle* h) { return in_group(product_of(h), ProductGroup::KorrFamily); }

// Null handle -1, no controller -2, else 0.
int check_handle(DeviceProviderHandle* h) {
  if (!h) return kErrArgument;
  if (!h->controller) return kErrNoController;
  return kOk;
}

enum class LogFailures { None, CommandOnly, Both };

// Reads byte 1 of a query's answer; errors as the status table says.
int query_byte(DeviceProviderHandle* h, std::uint16_t id, const char* name, LogFailures logs) {
  std::uint8_t response[kResponseBufferSize] = {};
  int length = 0;
  const int r = execute_usb_command_with_response(h, id, nullptr, 0, response, &length);
  if (r < 0) {
    if (logs != LogFailures::None) GLOG_E("%s execute_usb_command_with_response returned %d", name, r);
    return r;
  }
  // An answer without its value byte is malformed, not a value of 0.
  if (length < 2) return kErrBadResponse;
  if (response[0] != 0) {
    if (logs == LogFailures::Both) GLOG_E("%s usb_result error", name);
    return kErrDeviceFailure;
  }
  return response[1];
}

// A query that sets a value: 0 or an error.
int query_set(DeviceProviderHandle* h, std::uint16_t id, std::uint8_t value, const char* name) {
  std::uint8_t response[kResponseBufferSize] = {};
  int length = 0;
  const int r = execute_usb_command_with_response(h, id, &value, 1, response, &length);
  if (r < 0) {
    GLOG_E("%s execute_usb_command_with_response returned %d", name, r);
    return r;
  }
  return response[0] == 0 ? kOk : kErrDeviceFailure;
}

int ack(DeviceProviderHandle* h, std::uint16_t id, std::initializer_list<std::uint8_t> bytes, const char* name = nullptr) {
  const int r = execute_usb_command(h, id, bytes.begin(), static_cast<std::uint16_t>(bytes.size()));
  if (r != kOk && name) GLOG_E("%s execute_usb_command_with_response returned %d", name, r);
  return r;
}

int native_mode(DeviceProviderHandle* h) { return query_byte(h, 0x3140, "is_native", LogFailures::Both); }

// Korr glasses with native mode on: 0; else -4 or the query's error.
int require_native_on(DeviceProviderHandle* h) {
  if (!is_korr(h)) return kErrNotApplicable;
  const int mode = native_mode(h);
  if (mode < 0) return mode;
  return mode == 1 ? kOk : kErrNotApplicable;
}

// Korr glasses need native mode off for the classic display mode.
int require_native_off_for_korr(DeviceProviderHandle* h) {
  if (!is_korr(h)) return kOk;
  const int mode = native_mode(h);
  if (mode < 0) return mode;
  return mode == 1 ? kErrNotApplicable : kOk;
}

bool valid_display_mode(int mode) { return (mode >= 0x31 && mode <= 0x35) || (mode >= 0x41 && mode <= 0x45); }

int get_display_mode(DeviceProviderHandle* h) {
  const int native = require_native_off_for_korr(h);
  if (native < 0) return native;
  return query_byte(h, v1_commands(h) ? 0x07 : 0x3141, "get_display_mode", LogFailures::Both);
}

int set_display_mode(DeviceProviderHandle* h, int mode) {
  const bool v1 = v1_commands(h);
  if (!v1 && !is_korr(h)) return kErrNotApplicable;
  if (!valid_display_mode(mode)) return kErrArgument;
  const int native = require_native_off_for_korr(h);
  if (native < 0) return native;
  return ack(h, v1 ? 0x08 : 0x141, {static_cast<std::uint8_t>(mode)});
}

int get_native_display_mode(DeviceProviderHandle* h) {
  const int native = require_native_on(h);
  if (native < 0) return native;
  return query_byte(h, 0x3142, "native_get_display_mode", LogFailures::Both);
}

int set_native_display_mode(DeviceProviderHandle* h, int mode) {
  if (!is_korr(h)) return kErrNotApplicable;
  if (mode < 0x31 || mode > 0x42) return kErrArgument;
  const int native = require_native_on(h);
  if (native < 0) return native;
  return ack(h, 0x142, {static_cast<std::uint8_t>(mode)});
}

}  // namespace

extern "C" {

int xr_device_provider_get_brightness_level(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  return query_byte(h, v1_commands(h) ? 0x05 : 0x3122, "get_brightness_level", LogFailures::CommandOnly);
} catch (...) {
  return kErrException;
}

int xr_device_provider_set_brightness_level(void* handle, int level) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  const int current = xr_device_provider_get_brightness_level(handle);
  if (current < 0) return current;
  const unsigned max = in_group(product_of(h), ProductGroup::ArvoFamily) ? 6u : 8u;
  if (static_cast<unsigned>(level) > max) return kErrArgument;
  return ack(h, v1_commands(h) ? 0x06 : 0x122, {static_cast<std::uint8_t>(level), 0}, "set_brightness_level");
} catch (...) {
  return kErrException;
}

int xr_device_provider_get_volume_level(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  return query_byte(h, v1_commands(h) ? 0x32 : 0x3201, "get_volume_level", LogFailures::CommandOnly);
} catch (...) {
  return kErrException;
}

int xr_device_provider_set_volume_level(void* handle, int level) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  const bool v1 = v1_commands(h);
  if (static_cast<unsigned>(level) > (v1 ? 8u : 15u)) return kErrArgument;
  return ack(h, v1 ? 0x33 : 0x201, {static_cast<std::uint8_t>(level), 0}, "set_volume_level");
} catch (...) {
  return kErrException;
}

int xr_device_provider_get_film_mode(void* handle, float* out) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (!out) return kErrArgument;
  const bool v1 = v1_commands(h);
  const int step = query_byte(h, v1 ? 0x2F : 0x3330, "get_film_mode", LogFailures::Both);
  if (step < 0) return step;
  *out = v1 ? static_cast<float>(step) : static_cast<float>(step) * 0.125f;
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_set_film_mode(void* handle, float film) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (v1_commands(h)) return ack(h, 0x0E, {static_cast<std::uint8_t>(std::fabs(film) > 1e-6f ? 1 : 0)});
  // Eight steps for film values 0..1; anything else has no step to send.
  if (!(film >= -1e-6f && film <= 1.0f)) return kErrArgument;
  const std::uint8_t step = std::fabs(film) <= 1e-6f ? 0 : static_cast<std::uint8_t>(std::ceil(film * 8.0f));
  return ack(h, 0x330, {step});
} catch (...) {
  return kErrException;
}

int xr_device_provider_get_duty_cycle(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  return query_byte(h, v1_commands(h) ? 0x09 : 0x3125, "get_duty_cycle", LogFailures::Both);
} catch (...) {
  return kErrException;
}

int xr_device_provider_set_duty_cycle(void* handle, int duty) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (duty < 1 || duty > 99) return kErrArgument;
  return ack(h, v1_commands(h) ? 0x0A : 0x125, {static_cast<std::uint8_t>(duty)});
} catch (...) {
  return kErrException;
}

int xr_device_provider_get_display_mode(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  return get_display_mode(h);
} catch (...) {
  return kErrException;
}

int xr_device_provider_set_display_mode(void* handle, int mode) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  return set_display_mode(h, mode);
} catch (...) {
  return kErrException;
}

int xr_device_provider_switch_dimension(void* handle, int to_3d) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  const int current = get_display_mode(h);
  if (current < 0) return current;
  const int wanted = to_3d ? 0x32 : 0x31;
  return current == wanted ? kOk : set_display_mode(h, wanted);
} catch (...) {
  return kErrException;
}

int xr_device_provider_get_glasses_version(void* handle, char* buffer, int* length) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !buffer || !length || *length < 1) return kErrArgument;
  if (!h->controller) return kErrNoController;
  std::uint8_t response[kResponseBufferSize] = {};
  int received = 0;
  const int r = execute_usb_command_with_response(h, v1_commands(h) ? 0x01 : 0x3003, nullptr, 0, response, &received);
  if (r < 0) return r;
  if (received < 1) return kErrBadResponse;
  if (response[0] != 0) return kErrDeviceFailure;
  int n = 0;
  for (int i = 0; i < received && n < *length - 1; ++i) {
    if (response[i] >= 0x20 && response[i] <= 0x7E) buffer[n++] = static_cast<char>(response[i]);
  }
  buffer[n] = '\0';
  *length = n;
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_get_sn_hash(void* handle, uint8_t out[32]) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !out) return kErrArgument;
  if (!h->controller) return kErrNoController;
  char serial[kResponseBufferSize] = {};
  int capacity = sizeof serial;
  const int r = fetch_serial_text(h, SerialKind::Board, serial, &capacity);
  if (r != kOk) return r;
  if (capacity == 0) return kErrException;
  const auto digest = sha256(serial, static_cast<std::size_t>(capacity));
  if (!digest) return kErrException;
  std::memcpy(out, digest->data(), digest->size());
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_get_mode(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (!is_korr(h)) return kErrNotApplicable;
  return native_mode(h);
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_set_mode(void* handle, int mode) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (!is_korr(h)) return kErrNotApplicable;
  return query_set(h, 0x140, static_cast<std::uint8_t>(mode), "set_native_dof");
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_get_dof(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (const int n = require_native_on(h); n != kOk) return n;
  return query_byte(h, 0x3143, "native_get_dof", LogFailures::Both);
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_set_dof(void* handle, int dof) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (const int n = require_native_on(h); n != kOk) return n;
  return query_set(h, 0x143, static_cast<std::uint8_t>(dof), "native_set_dof");
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_recenter_dof(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (const int n = require_native_on(h); n != kOk) return n;
  return ack(h, 0x130, {0});
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_get_display_mode(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  return get_native_display_mode(h);
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_set_display_mode(void* handle, int mode) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  return set_native_display_mode(h, mode);
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_switch_dimension(void* handle, int to_3d) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  const int current = get_native_display_mode(h);
  if (current < 0) return current;
  const int wanted = to_3d ? 0x37 : 0x31;
  return current == wanted ? kOk : set_native_display_mode(h, wanted);
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_get_side_mode(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (const int n = require_native_on(h); n != kOk) return n;
  return query_byte(h, 0x3144, "native_get_side_mode", LogFailures::Both);
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_set_side_mode(void* handle, int side_mode) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (const int n = require_native_on(h); n != kOk) return n;
  return query_set(h, 0x144, static_cast<std::uint8_t>(side_mode), "native_set_side_mode");
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_get_display_distance(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (const int n = require_native_on(h); n != kOk) return n;
  return query_byte(h, 0x3127, "get_display_distance", LogFailures::Both);
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_set_display_distance(void* handle, int distance) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (!is_korr(h)) return kErrNotApplicable;
  if (distance < 1 || distance > 10) return kErrArgument;
  if (const int n = require_native_on(h); n != kOk) return n;
  return ack(h, 0x127, {static_cast<std::uint8_t>(distance)});
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_get_display_size(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (const int n = require_native_on(h); n != kOk) return n;
  return query_byte(h, 0x3128, "get_display_size", LogFailures::Both);
} catch (...) {
  return kErrException;
}

int xr_device_provider_native_set_display_size(void* handle, int size) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (const int c = check_handle(h); c != kOk) return c;
  if (!is_korr(h)) return kErrNotApplicable;
  if (static_cast<unsigned>(size) > 4u) return kErrArgument;
  if (const int n = require_native_on(h); n != kOk) return n;
  return ack(h, 0x128, {static_cast<std::uint8_t>(size)});
} catch (...) {
  return kErrException;
}

}  // extern "C"
