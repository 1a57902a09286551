// Scripting hooks of the vessa_vio stand-in, built only into its test copy
// (vessa_vio_scripted); the shipped library exports none of them.
#include <cstring>

#include "state.hpp"
#include "vessa_vio/vessa_vio_test.h"

using vessa_vio_detail::State;
using vessa_vio_detail::state;

extern "C" {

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
