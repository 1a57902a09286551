// Stand-in for the outside Vessa VIO library: an absent device. The test
// copy of the library (vessa_vio_scripted) adds hooks that script poses.
#include <cstring>

#include "state.hpp"
#include "vessa_vio/vessa_vio.h"

namespace vessa_vio_detail {

State& state() {
  static State s;
  return s;
}

}  // namespace vessa_vio_detail

namespace {

using vessa_vio_detail::State;
using vessa_vio_detail::state;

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

}  // extern "C"
