// What the stand-in knows and records, shared with the test hooks of its
// test copy. Internal: nothing here leaves the library.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "vessa_vio/vessa_vio.h"

namespace vessa_vio_detail {

struct State {
  std::mutex mutex;
  bool present = false;                // guarded by mutex
  float matrix[16] = {};               // guarded by mutex
  int tracking_state = 0;              // guarded by mutex
  int thread_ids[2] = {-1, -1};        // guarded by mutex
  std::string config;                  // guarded by mutex
  bool has_config = false;             // guarded by mutex
  std::map<std::string, int> calls;    // guarded by mutex
  double last_pose_time = 0.0;         // guarded by mutex
  vessa_imu_callback imu = nullptr;    // guarded by mutex
};

State& state();

}  // namespace vessa_vio_detail
