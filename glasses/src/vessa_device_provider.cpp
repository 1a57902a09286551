#include "vessa_device_provider.hpp"

#include <cmath>
#include <cstring>
#include <ctime>

#include "log.hpp"
#include "vessa_vio/vessa_vio.h"

namespace zembra::xr {
namespace {

double monotonic_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

std::string vessa_config_text(bool six_dof, const char* config_text) {
  std::string text = "imu_predict_max_ts: 0.05\nlog_level_private: SILENT\nfast_parallel_lk: on\n";
  text += six_dof ? "is_6dof: true\n" : "is_6dof: false\n";
  if (config_text) {
    text += config_text;
    if (text.back() != '\n') text += '\n';
  }
  return text;
}

void vessa_matrix_to_quaternion(const float* m, float out_wxyz[4]) {
  auto r = [m](int row, int col) { return static_cast<double>(m[4 * col + row]); };
  double q[3] = {};
  double w = 0.0;
  const double trace = r(0, 0) + r(1, 1) + r(2, 2);
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0);
    const double f = 0.5 / s;
    w = s / 2.0;
    q[0] = (r(2, 1) - r(1, 2)) * f;
    q[1] = (r(0, 2) - r(2, 0)) * f;
    q[2] = (r(1, 0) - r(0, 1)) * f;
  } else {
    int i = 0;
    if (r(1, 1) > r(0, 0)) i = 1;
    if (r(2, 2) > r(i, i)) i = 2;
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    const double s = std::sqrt(r(i, i) - r(j, j) - r(k, k) + 1.0);
    const double f = 0.5 / s;
    q[i] = s / 2.0;
    w = (r(k, j) - r(j, k)) * f;
    q[j] = (r(j, i) + r(i, j)) * f;
    q[k] = (r(k, i) + r(i, k)) * f;
  }
  const double norm2 = w * w + q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
  if (norm2 > 0.0) {
    const double n = std::sqrt(norm2);
    w /= n;
    for (double& c : q) c /= n;
  }
  out_wxyz[0] = static_cast<float>(w);
  for (int c = 0; c < 3; ++c) out_wxyz[c + 1] = static_cast<float>(q[c]);
}

void VessaDeviceProvider::initialize(const char* config_text, const char*) {
  if (initialized_) {
    GLOG_I("VessaDeviceProvider is already initialized");
    return;
  }
  const std::string text = vessa_config_text(sixDof_, config_text);
  std::uint8_t status = 0;
  vessa_t6254_zembra_init(text.c_str(), &status, -1, -1, -1);
  config_ = vessa_t6254_zembra_get_config();
  initialized_ = true;
  GLOG_I("VessaDeviceProvider initialized (6DOF=%s)", sixDof_ ? "true" : "false");
}

void VessaDeviceProvider::start() {
  if (!initialized_) {
    GLOG_I("VessaDeviceProvider is not initialized");
    return;
  }
  if (started_) {
    GLOG_I("VessaDeviceProvider is already started");
    return;
  }
  vessa_t6254_zembra_start(callbacks_[0], callbacks_[1], callbacks_[2], callbacks_[3], 0, 0);
  vessa_t6254_zembra_resume();
  started_ = true;
  GLOG_I("VessaDeviceProvider started");
}

void VessaDeviceProvider::stop() {
  if (!initialized_) {
    GLOG_I("VessaDeviceProvider is not initialized");
    return;
  }
  if (!started_) {
    GLOG_I("VessaDeviceProvider is not started");
    return;
  }
  vessa_t6254_zembra_pause();
  vessa_t6254_zembra_stop();
  started_ = false;
  GLOG_I("VessaDeviceProvider stopped");
}

void VessaDeviceProvider::shutdown() {
  if (!initialized_) {
    GLOG_I("VessaDeviceProvider is not initialized");
    return;
  }
  stop();
  vessa_t6254_zembra_release();
  initialized_ = false;
  GLOG_I("VessaDeviceProvider shutdown");
}

int VessaDeviceProvider::write(const std::uint8_t* data, std::uint32_t length) {
  if (!data || length == 0) return -1;
  return vessa_t6254_zembra_send_custom_data(data, static_cast<int>(length));
}

int VessaDeviceProvider::read(std::uint8_t* buffer, int length) {
  if (!buffer || length <= 0) return -2;
  const std::uint8_t* data = vessa_t6254_zembra_read_custom_data(length);
  if (!data) return -1;
  std::memcpy(buffer, data, static_cast<std::size_t>(length));
  return length;
}

bool VessaDeviceProvider::get_thread_ids(int* out) {
  if (!out) {
    GLOG_I("VessaDeviceProvider: threadId array pointer is null");
    return false;
  }
  if (!initialized_) {
    GLOG_I("VessaDeviceProvider is not initialized");
    return false;
  }
  const int r = vessa_t6254_zembra_get_thread_id(out);
  if (r != 0) {
    GLOG_I("VessaDeviceProvider get thread IDs failed: %d", r);
    return false;
  }
  GLOG_I("VessaDeviceProvider get thread IDs successfully: USB thread 1=%d, USB thread 2=%d", out[0], out[1]);
  return true;
}

bool VessaDeviceProvider::reset_pose() {
  if (!initialized_) {
    GLOG_I("VessaDeviceProvider is not initialized");
    return false;
  }
  const int r = vessa_t6254_zembra_reset_pose();
  if (r != 0) {
    GLOG_I("VessaDeviceProvider pose reset failed: %d", r);
    return false;
  }
  GLOG_I("VessaDeviceProvider pose reset successfully");
  return true;
}

bool VessaDeviceProvider::reset_origin(const void* pose) {
  if (!initialized_) {
    GLOG_I("VessaDeviceProvider is not initialized");
    return false;
  }
  if (!pose) {
    GLOG_I("VessaDeviceProvider: pose pointer is null");
    return false;
  }
  const int r = vessa_t6254_zembra_reset_origin(pose);
  if (r != 0) {
    GLOG_I("VessaDeviceProvider origin reset failed: %d", r);
    return false;
  }
  GLOG_I("VessaDeviceProvider origin reset successfully");
  return true;
}

bool VessaDeviceProvider::get_gl_pose(glasses_pose* out, double time_offset_s, int* status) {
  if (!initialized_) {
    GLOG_I("VessaDeviceProvider is not initialized");
    return false;
  }
  if (!out) {
    GLOG_I("VessaDeviceProvider: gl pose array pointer is null");
    return false;
  }
  float record[VESSA_GL_POSE_BYTES / sizeof(float)] = {};
  const int r = vessa_t6254_zembra_get_gl_pose(record, time_offset_s + monotonic_seconds());
  if (r != 0) {
    GLOG_I("VessaDeviceProvider get GL pose failed: %d", r);
    if (status) *status = 1;
    return false;
  }
  if (status) {
    const int state = static_cast<int>(record[VESSA_GL_POSE_STATE_INDEX]);
    *status = (state == 2 || (state == 4 && !sixDof_)) ? 0 : 1;
  }
  out->position[0] = record[12];
  out->position[1] = record[13];
  out->position[2] = record[14];
  vessa_matrix_to_quaternion(record, out->orientation);
  return true;
}

void VessaDeviceProvider::set_callbacks(void* first, void* second, void* third, void* fourth) {
  callbacks_[0] = first;
  callbacks_[1] = second;
  callbacks_[2] = third;
  callbacks_[3] = fourth;
}

}  // namespace zembra::xr
