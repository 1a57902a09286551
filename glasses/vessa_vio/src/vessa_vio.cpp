// Stand-in for the outside Vessa VIO library: an absent device unless a test
// scripts poses.
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "vessa_vio/vessa_vio_test.h"

namespace {

struct State {
  std::mutex mutex;
  bool present = false;
  float matrix[16] = {};
  int tracking_state = 0;
  int thread_ids[2] = {-1, -1};
  std::string config;
  bool has_config = false;
  std::map<std::string, int> calls;
  double last_pose_time = 0.0;
  vessa_imu_callback imu = nullptr;
};

State& state() {
  static State s;
  return s;
}

void count(const char* name) {
  std::lock_guard lock(state().mutex);
  ++state().calls[name];
}

}  // namespace

extern "C" {

void vessa_t6254_zembra_init(const char* config, uint8_t* status, int, int, int) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls["init"];
  s.config = config ? config : "";
  s.has_config = config != nullptr;
  if (status) *status = s.present ? 0 : 1;
}

// The configuration as the library keeps it: the text given to init.
void* vessa_t6254_zembra_get_config(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls["get_config"];
  return s.has_config ? const_cast<char*>(s.config.c_str()) : nullptr;
}

void vessa_t6254_zembra_start(void*, void*, void* imu_cb, void*, uint64_t, uint64_t) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls["start"];
  s.imu = reinterpret_cast<vessa_imu_callback>(imu_cb);
}

void vessa_t6254_zembra_resume(void) { count("resume"); }
void vessa_t6254_zembra_pause(void) { count("pause"); }

void vessa_t6254_zembra_stop(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls["stop"];
  s.imu = nullptr;
}

void vessa_t6254_zembra_release(void) { count("release"); }

int vessa_t6254_zembra_send_custom_data(const uint8_t*, int) {
  count("send_custom_data");
  return -1;
}

const uint8_t* vessa_t6254_zembra_read_custom_data(int) {
  count("read_custom_data");
  return nullptr;
}

int vessa_t6254_zembra_reset_pose(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls["reset_pose"];
  return s.present ? 0 : -1;
}

int vessa_t6254_zembra_reset_origin(const void* pose) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls["reset_origin"];
  return s.present && pose ? 0 : -1;
}

int vessa_t6254_zembra_get_gl_pose(void* pose_record, double time_s) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls["get_gl_pose"];
  s.last_pose_time = time_s;
  if (!s.present || !pose_record) return -1;
  float record[VESSA_GL_POSE_BYTES / sizeof(float)] = {};
  std::memcpy(record, s.matrix, sizeof s.matrix);
  record[VESSA_GL_POSE_STATE_INDEX] = static_cast<float>(s.tracking_state);
  std::memcpy(pose_record, record, sizeof record);
  return 0;
}

int vessa_t6254_zembra_get_imu_pose(float*, double) {
  count("get_imu_pose");
  return -1;
}

int vessa_t6254_zembra_get_thread_id(int* out) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  ++s.calls["get_thread_id"];
  if (!s.present || !out) return -1;
  out[0] = s.thread_ids[0];
  out[1] = s.thread_ids[1];
  return 0;
}

void vessa_vio_test_reset(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.present = false;
  s.calls.clear();
  s.config.clear();
  s.has_config = false;
  s.imu = nullptr;
  s.last_pose_time = 0.0;
}

void vessa_vio_test_script_pose(const float matrix[16], int tracking_state, int thread_a, int thread_b) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.present = true;
  std::memcpy(s.matrix, matrix, sizeof s.matrix);
  s.tracking_state = tracking_state;
  s.thread_ids[0] = thread_a;
  s.thread_ids[1] = thread_b;
}

int vessa_vio_test_config(char* buffer, int capacity) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.has_config || !buffer || capacity <= static_cast<int>(s.config.size())) return -1;
  std::memcpy(buffer, s.config.c_str(), s.config.size() + 1);
  return static_cast<int>(s.config.size());
}

int vessa_vio_test_calls(const char* name) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.calls.find(name ? name : "");
  return it == s.calls.end() ? 0 : it->second;
}

double vessa_vio_test_last_pose_time(void) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.last_pose_time;
}

void vessa_vio_test_emit_imu(const float imu6[6], double timestamp_s) {
  vessa_imu_callback callback = nullptr;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    callback = s.imu;
  }
  if (callback) callback(imu6, timestamp_s);
}

}  // extern "C"
