// A fake glasses SDK library: the C interface of libglasses.so with
// scripted results, recorded calls and callbacks fired on request. Built
// twice: complete, and (FAKE_GLASSES_SDK_PARTIAL) without two exports.

#include <cstdarg>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_glasses_sdk.h"
#include "glasses/glasses.h"

namespace {

using VessaImu = void (*)(const float*, double);
using VessaCamera = void (*)(const uint8_t*, const uint8_t*, double, int, int);

struct Fake {
  std::mutex mutex;
  std::vector<std::string> calls;    // guarded by mutex
  std::map<std::string, int> results;  // guarded by mutex
  int device_type = 0;
  glasses_imu_raw_callback raw = nullptr;
  glasses_imu_pose_callback pose = nullptr;
  VessaImu vessa_imu = nullptr;
  VessaCamera vessa_camera = nullptr;
  float pose_values[7] = {0, 0, 0, 1, 0, 0, 0};
  int pose_status = 0;
  float film = 0.0f;

  int stream_samples = 0;
  std::thread worker;
  bool worker_stop = false;
  bool worker_done = true;
  bool worker_stuck = false;
  int delivered = 0;
  std::condition_variable worker_cv;

  bool hold_bind = false;
  bool bind_released = false;
  bool bind_entered = false;
  std::condition_variable bind_cv;
};

Fake& fake() {
  static Fake instance;
  return instance;
}

char g_provider_token;

std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

/// Records the call and gives the scripted result (or `fallback`).
int record(const char* name, const std::string& args, int fallback) {
  Fake& f = fake();
  std::lock_guard lock(f.mutex);
  if (f.calls.size() < 100000) f.calls.push_back(std::string(name) + "(" + args + ")");
  auto it = f.results.find(name);
  return it == f.results.end() ? fallback : it->second;
}

void stop_worker_locked(std::unique_lock<std::mutex>& lock) {
  Fake& f = fake();
  if (!f.worker.joinable()) return;
  f.worker_stop = true;
  if (f.worker_cv.wait_for(lock, std::chrono::seconds(20), [&] { return f.worker_done; })) {
    lock.unlock();
    f.worker.join();
    lock.lock();
  } else {
    f.worker_stuck = true;
    f.worker.detach();
  }
}

void start_worker() {
  Fake& f = fake();
  std::unique_lock lock(f.mutex);
  if (f.stream_samples <= 0) return;
  f.worker_stop = false;
  f.worker_done = false;
  const int samples = f.stream_samples;
  f.worker = std::thread([samples] {
    Fake& f = fake();
    for (int i = 0; i < samples; ++i) {
      glasses_imu_raw_callback raw;
      glasses_imu_pose_callback pose;
      VessaImu vessa;
      int type;
      {
        std::lock_guard lock(f.mutex);
        if (f.worker_stop) break;
        raw = f.raw;
        pose = f.pose;
        vessa = f.vessa_imu;
        type = f.device_type;
      }
      const float values[9] = {static_cast<float>(i), 0, 0, 0, 0, 9.81f, 0, 0, 0};
      if (type == 2 && vessa) vessa(values, 0.0);
      else if (raw) raw(values, 0, 0, 0);
      else if (pose) pose(values, 0);
      std::lock_guard lock(f.mutex);
      ++f.delivered;
    }
    std::lock_guard lock(f.mutex);
    f.worker_done = true;
    f.worker_cv.notify_all();
  });
}

}  // namespace

extern "C" {

// --- control ------------------------------------------------------------------

void fake_sdk_reset(void) {
  Fake& f = fake();
  std::unique_lock lock(f.mutex);
  stop_worker_locked(lock);
  f.calls.clear();
  f.results.clear();
  f.device_type = 0;
  f.raw = nullptr;
  f.pose = nullptr;
  f.vessa_imu = nullptr;
  f.vessa_camera = nullptr;
  const float identity[7] = {0, 0, 0, 1, 0, 0, 0};
  std::memcpy(f.pose_values, identity, sizeof identity);
  f.pose_status = 0;
  f.film = 0.0f;
  f.stream_samples = 0;
  f.worker_stuck = false;
  f.delivered = 0;
  f.hold_bind = false;
  f.bind_released = false;
  f.bind_entered = false;
}

void fake_sdk_set_result(const char* name, int result) {
  std::lock_guard lock(fake().mutex);
  fake().results[name] = result;
}

void fake_sdk_set_device_type(int type) {
  std::lock_guard lock(fake().mutex);
  fake().device_type = type;
}

int fake_sdk_call_count(void) {
  std::lock_guard lock(fake().mutex);
  return static_cast<int>(fake().calls.size());
}

int fake_sdk_call(int index, char* buffer, int capacity) {
  std::lock_guard lock(fake().mutex);
  if (index < 0 || index >= static_cast<int>(fake().calls.size()) || capacity <= 0) return -1;
  return std::snprintf(buffer, static_cast<std::size_t>(capacity), "%s", fake().calls[static_cast<std::size_t>(index)].c_str());
}

int fake_sdk_fire_imu_raw(const float* nine) {
  glasses_imu_raw_callback cb;
  {
    std::lock_guard lock(fake().mutex);
    cb = fake().raw;
  }
  if (!cb) return -1;
  cb(nine, 1, 2, 3);
  return 0;
}

int fake_sdk_fire_imu_pose(const float* seven) {
  glasses_imu_pose_callback cb;
  {
    std::lock_guard lock(fake().mutex);
    cb = fake().pose;
  }
  if (!cb) return -1;
  cb(seven, 1);
  return 0;
}

int fake_sdk_fire_vessa_imu(const float* six) {
  VessaImu cb;
  {
    std::lock_guard lock(fake().mutex);
    cb = fake().vessa_imu;
  }
  if (!cb) return -1;
  cb(six, 0.5);
  return 0;
}

int fake_sdk_fire_vessa_camera(const uint8_t* left, const uint8_t* right, double timestamp, int width, int height) {
  VessaCamera cb;
  {
    std::lock_guard lock(fake().mutex);
    cb = fake().vessa_camera;
  }
  if (!cb) return -1;
  cb(left, right, timestamp, width, height);
  return 0;
}

void fake_sdk_stream_on_start(int samples) {
  std::lock_guard lock(fake().mutex);
  fake().stream_samples = samples;
}

int fake_sdk_worker_stuck(void) {
  std::lock_guard lock(fake().mutex);
  return fake().worker_stuck ? 1 : 0;
}

int fake_sdk_samples_delivered(void) {
  std::lock_guard lock(fake().mutex);
  return fake().delivered;
}

void fake_sdk_set_pose(const float* seven, int status) {
  std::lock_guard lock(fake().mutex);
  std::memcpy(fake().pose_values, seven, sizeof fake().pose_values);
  fake().pose_status = status;
}

void fake_sdk_set_film(float level) {
  std::lock_guard lock(fake().mutex);
  fake().film = level;
}

void fake_sdk_hold_bind(int hold) {
  std::lock_guard lock(fake().mutex);
  fake().hold_bind = hold != 0;
}

void fake_sdk_release_bind(void) {
  std::lock_guard lock(fake().mutex);
  fake().bind_released = true;
  fake().bind_cv.notify_all();
}

int fake_sdk_bind_entered(void) {
  std::lock_guard lock(fake().mutex);
  return fake().bind_entered ? 1 : 0;
}

// --- the glasses SDK interface ---------------------------------------------------

const char* GetVersionString(void) {
  record("GetVersionString", "", 0);
  return "9.9.9-fake";
}

void* xr_device_provider_create(int product_id) {
  return record("xr_device_provider_create", text("%d", product_id), 1) ? &g_provider_token : nullptr;
}
int xr_device_provider_initialize(void*, const char* config_text, const char* cache_dir) {
  return record("xr_device_provider_initialize", text("%s,%s", config_text ? config_text : "null",
                                                      cache_dir ? cache_dir : "null"), 0);
}
int xr_device_provider_start(void*) {
  const int r = record("xr_device_provider_start", "", 0);
  if (r == 0) start_worker();
  return r;
}
int xr_device_provider_stop(void*) {
  const int r = record("xr_device_provider_stop", "", 0);
  std::unique_lock lock(fake().mutex);
  stop_worker_locked(lock);
  return r;
}
int xr_device_provider_shutdown(void*) { return record("xr_device_provider_shutdown", "", 0); }
void xr_device_provider_destroy(void*) { record("xr_device_provider_destroy", "", 0); }
int xr_device_provider_get_device_type(void*) {
  int type;
  {
    std::lock_guard lock(fake().mutex);
    type = fake().device_type;
  }
  return record("xr_device_provider_get_device_type", "", type);
}
int xr_device_provider_get_thread_id(void*, int*) { return record("xr_device_provider_get_thread_id", "", -3); }

int xr_device_provider_is_product_id_valid(int product_id) {
  return record("xr_device_provider_is_product_id_valid", text("%d", product_id), 1);
}
int xr_device_provider_is_product_support_native_dof(int product_id) {
  return record("xr_device_provider_is_product_support_native_dof", text("%d", product_id), 0);
}
int xr_device_provider_get_market_name(int product_id, char* buffer, int* length) {
  const int r = record("xr_device_provider_get_market_name", text("%d,%d", product_id, length ? *length : -1), 0);
  if (r == 0 && buffer && length && *length > 8) {
    std::snprintf(buffer, static_cast<std::size_t>(*length), "FakeKorr");
    *length = 8;
  }
  return r;
}

int xr_device_provider_set_log_level(int level) { return record("xr_device_provider_set_log_level", text("%d", level), 0); }
int xr_device_provider_get_log_level(void) { return record("xr_device_provider_get_log_level", "", 1); }
int xr_device_provider_set_log_hook(glasses_log_hook) { return record("xr_device_provider_set_log_hook", "", 0); }

int xr_device_provider_register_state_callback(void*, glasses_state_callback) {
  return record("xr_device_provider_register_state_callback", "", 0);
}
int xr_device_provider_register_imu_raw_callback(void*, glasses_imu_raw_callback callback) {
  const int r = record("xr_device_provider_register_imu_raw_callback", "", 0);
  std::lock_guard lock(fake().mutex);
  if (r == 0) fake().raw = callback;
  return r;
}
int xr_device_provider_register_imu_pose_callback(void*, glasses_imu_pose_callback callback) {
  const int r = record("xr_device_provider_register_imu_pose_callback", "", 0);
  std::lock_guard lock(fake().mutex);
  if (r == 0) fake().pose = callback;
  return r;
}
int xr_device_provider_register_callbacks_vessa(void*, void* first, void* second, void* third, void* fourth) {
  const auto set = [](void* p) { return p ? "set" : "null"; };
  const int r = record("xr_device_provider_register_callbacks_vessa",
                       text("%s,%s,%s,%s", set(first), set(second), set(third), set(fourth)), 0);
  std::lock_guard lock(fake().mutex);
  if (r == 0) {
    fake().vessa_imu = reinterpret_cast<VessaImu>(third);
    fake().vessa_camera = reinterpret_cast<VessaCamera>(fourth);
  }
  return r;
}
int xr_device_provider_set_dof_type_vessa(void*, int six_dof) {
  return record("xr_device_provider_set_dof_type_vessa", text("%d", six_dof), 0);
}

int xr_device_provider_open_imu(void*, bool mode, uint8_t frequency) {
  return record("xr_device_provider_open_imu", text("%d,%d", mode ? 1 : 0, frequency), 0);
}
int xr_device_provider_close_imu(void*, bool mode) {
  return record("xr_device_provider_close_imu", text("%d", mode ? 1 : 0), 0);
}

int xr_device_provider_reset_pose_vessa(void*) { return record("xr_device_provider_reset_pose_vessa", "", 0); }
int xr_device_provider_reset_origin_vessa(void*, const void* pose) {
  const float* p = static_cast<const float*>(pose);
  return record("xr_device_provider_reset_origin_vessa",
                p ? text("%g,%g,%g,%g,%g,%g,%g", p[0], p[1], p[2], p[3], p[4], p[5], p[6]) : "null", 0);
}
int xr_device_provider_get_gl_pose_vessa(void*, glasses_pose* out, double time_offset_s, int* status) {
  const int r = record("xr_device_provider_get_gl_pose_vessa", text("%g", time_offset_s), 0);
  std::lock_guard lock(fake().mutex);
  if (r == 0 && out) {
    std::memcpy(out->position, fake().pose_values, 3 * sizeof(float));
    std::memcpy(out->orientation, fake().pose_values + 3, 4 * sizeof(float));
    if (status) *status = fake().pose_status;
  }
  return r;
}

#ifndef FAKE_GLASSES_SDK_PARTIAL
int xr_device_provider_get_brightness_level(void*) { return record("xr_device_provider_get_brightness_level", "", 0); }
#endif
int xr_device_provider_set_brightness_level(void*, int level) {
  return record("xr_device_provider_set_brightness_level", text("%d", level), 0);
}
int xr_device_provider_get_volume_level(void*) { return record("xr_device_provider_get_volume_level", "", 0); }
int xr_device_provider_set_volume_level(void*, int level) {
  return record("xr_device_provider_set_volume_level", text("%d", level), 0);
}
int xr_device_provider_get_film_mode(void*, float* out) {
  const int r = record("xr_device_provider_get_film_mode", "", 0);
  std::lock_guard lock(fake().mutex);
  if (r == 0 && out) *out = fake().film;
  return r;
}
int xr_device_provider_set_film_mode(void*, float film) {
  return record("xr_device_provider_set_film_mode", text("%g", static_cast<double>(film)), 0);
}
int xr_device_provider_get_duty_cycle(void*) { return record("xr_device_provider_get_duty_cycle", "", 0); }
int xr_device_provider_set_duty_cycle(void*, int duty) {
  return record("xr_device_provider_set_duty_cycle", text("%d", duty), 0);
}
int xr_device_provider_get_display_mode(void*) { return record("xr_device_provider_get_display_mode", "", 0x31); }
int xr_device_provider_set_display_mode(void*, int mode) {
  return record("xr_device_provider_set_display_mode", text("0x%X", mode), 0);
}
int xr_device_provider_switch_dimension(void*, int to_3d) {
  return record("xr_device_provider_switch_dimension", text("%d", to_3d), 0);
}
int xr_device_provider_get_glasses_version(void*, char* buffer, int* length) {
  const int r = record("xr_device_provider_get_glasses_version", "", 0);
  if (r == 0 && buffer && length && *length > 6) {
    std::snprintf(buffer, static_cast<std::size_t>(*length), "FW-7.1");
    *length = 6;
  }
  return r;
}
int xr_device_provider_get_sn_hash(void*, uint8_t out[32]) {
  const int r = record("xr_device_provider_get_sn_hash", "", 0);
  if (r == 0)
    for (int i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>(i * 8 + 1);
  return r;
}

int xr_device_provider_native_get_mode(void*) { return record("xr_device_provider_native_get_mode", "", 0); }
int xr_device_provider_native_set_mode(void*, int mode) {
  return record("xr_device_provider_native_set_mode", text("%d", mode), 0);
}
int xr_device_provider_native_get_dof(void*) { return record("xr_device_provider_native_get_dof", "", 0); }
int xr_device_provider_native_set_dof(void*, int dof) {
  return record("xr_device_provider_native_set_dof", text("%d", dof), 0);
}
int xr_device_provider_native_recenter_dof(void*) { return record("xr_device_provider_native_recenter_dof", "", 0); }
int xr_device_provider_native_get_display_mode(void*) {
  return record("xr_device_provider_native_get_display_mode", "", 0x31);
}
int xr_device_provider_native_set_display_mode(void*, int mode) {
  return record("xr_device_provider_native_set_display_mode", text("0x%X", mode), 0);
}
int xr_device_provider_native_switch_dimension(void*, int to_3d) {
  return record("xr_device_provider_native_switch_dimension", text("%d", to_3d), 0);
}
int xr_device_provider_native_get_side_mode(void*) { return record("xr_device_provider_native_get_side_mode", "", 0); }
int xr_device_provider_native_set_side_mode(void*, int side_mode) {
  return record("xr_device_provider_native_set_side_mode", text("%d", side_mode), 0);
}
int xr_device_provider_native_get_display_distance(void*) {
  return record("xr_device_provider_native_get_display_distance", "", 0);
}
int xr_device_provider_native_set_display_distance(void*, int distance) {
  return record("xr_device_provider_native_set_display_distance", text("%d", distance), 0);
}
int xr_device_provider_native_get_display_size(void*) {
  return record("xr_device_provider_native_get_display_size", "", 0);
}
int xr_device_provider_native_set_display_size(void*, int size) {
  return record("xr_device_provider_native_set_display_size", text("%d", size), 0);
}

int xr_camera_provider_get_camera_vid(int) { return 0; }
int xr_camera_provider_get_camera_pid(int) { return 0; }
bool xr_camera_provider_is_valid_camera(int, int) { return false; }
void* xr_camera_provider_create(int, int) { return nullptr; }
int xr_camera_provider_start(void*, glasses_camera_frame_callback, void*) { return -1; }
int xr_camera_provider_stop(void*) { return -10; }
void xr_camera_provider_destroy(void*) {}
bool xr_camera_provider_is_streaming(void*) { return false; }

int xr_stat_reporter_init(void*, const char* access_key, const char* secret_key, const char* app_name) {
  return record("xr_stat_reporter_init", text("%s,%s,%s", access_key, secret_key, app_name), 0);
}
#ifndef FAKE_GLASSES_SDK_PARTIAL
int xr_stat_reporter_glasses_bind(void*, int* bind_status) {
  const int r = record("xr_stat_reporter_glasses_bind", bind_status ? "status" : "null", 0);
  Fake& f = fake();
  std::unique_lock lock(f.mutex);
  f.bind_entered = true;
  f.bind_cv.wait(lock, [&] { return !f.hold_bind || f.bind_released; });
  f.calls.push_back("xr_stat_reporter_glasses_bind returns");
  return r;
}
#endif

}  // extern "C"
