// The Vessa model: tracking and the custom-data channel to the glasses run
// in the outside VIO library.
#pragma once

#include <string>

#include "device_provider.hpp"
#include "glasses/glasses.h"

namespace zembra::xr {

class VessaDeviceProvider final : public XRDeviceProvider {
 public:
  VessaDeviceProvider() = default;
  void initialize(const char* config_text, const char* cache_dir) override;
  void start() override;
  void stop() override;
  void shutdown() override;
  int write(const std::uint8_t* data, std::uint32_t length) override;
  int read(std::uint8_t* buffer, int length) override;
  std::uint16_t packet_size() const override { return 512; }
  bool get_thread_ids(int* out) override;

  bool reset_pose();
  bool reset_origin(const void* pose);
  // Errors: false (status 1) when the VIO library has no pose.
  bool get_gl_pose(glasses_pose* out, double time_offset_s, int* status);
  void set_callbacks(void* first, void* second, void* third, void* fourth);
  void set_six_dof(bool six_dof) { sixDof_ = six_dof; }
  // The configuration text the VIO library keeps (it carries the glasses'
  // calibration), or null before initialize.
  const char* config_text() const { return static_cast<const char*>(config_); }

 private:
  void* config_ = nullptr;
  bool sixDof_ = true;
  void* callbacks_[4] = {};
};

// Builds the text given to the VIO library's init.
std::string vessa_config_text(bool six_dof, const char* config_text);
// The rotation part of a column-major 4x4 matrix as a unit quaternion w, x, y, z.
void vessa_matrix_to_quaternion(const float* matrix, float out_wxyz[4]);

}  // namespace zembra::xr
