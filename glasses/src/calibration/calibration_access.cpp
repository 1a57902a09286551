#include "calibration_access.hpp"

#include <algorithm>
#include <cstring>

#include "device_handle.hpp"
#include "product_table.hpp"
#include "vessa_device_provider.hpp"

namespace zembra::xr {
namespace {

template <std::size_t N>
int read_group(void* handle, float* out, std::array<float, N> CalibrationParams::*group) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !out) return kErrArgument;
  if (!h->calibration) return kErrNoCalibration;
  CalibrationParams params;
  if (!h->calibration->get_params(params)) return kErrNoCalibration;
  std::copy((params.*group).begin(), (params.*group).end(), out);
  return kOk;
} catch (...) {
  return kErrException;
}

}  // namespace

int calibration_enable(void* handle, int flag) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h) return kErrArgument;
  h->calibration_enabled = flag ? 1 : 0;
  return kOk;
} catch (...) {
  return kErrException;
}

int calibration_read_frustum_left(void* h, float out[6]) { return read_group(h, out, &CalibrationParams::frustum_left); }
int calibration_read_frustum_right(void* h, float out[6]) {
  return read_group(h, out, &CalibrationParams::frustum_right);
}
int calibration_read_t_left_imu(void* h, float out[7]) { return read_group(h, out, &CalibrationParams::T_left_imu); }
int calibration_read_t_right_imu(void* h, float out[7]) { return read_group(h, out, &CalibrationParams::T_right_imu); }
int calibration_read_acc_bias(void* h, float out[3]) { return read_group(h, out, &CalibrationParams::acc_bias); }
int calibration_read_gyro_bias(void* h, float out[3]) { return read_group(h, out, &CalibrationParams::gyro_bias); }

int calibration_read_raw_data(void* handle, unsigned char* buffer, int* length) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !buffer || !length || *length <= 0) return kErrArgument;
  const int capacity = *length;
  *length = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  if (h->device_type == kDeviceTypeVessa) {
    auto* vessa = dynamic_cast<VessaDeviceProvider*>(h->provider.get());
    const char* text = vessa ? vessa->config_text() : nullptr;
    if (!text) return kErrNoCalibration;
    data = reinterpret_cast<const std::uint8_t*>(text);
    size = std::strlen(text);
  } else {
    if (!h->controller) return kErrNoCalibration;
    int read = 0;
    data = h->controller->ReadCalibrationData(&read);
    size = read > 0 ? static_cast<std::size_t>(read) : 0;
  }
  if (!data || size == 0) return kErrNoCalibration;
  if (size > kMaxCalibrationBytes) return kErrBadResponse;
  if (size > static_cast<std::size_t>(capacity)) return kErrArgument;
  std::memcpy(buffer, data, size);
  *length = static_cast<int>(size);
  return kOk;
} catch (...) {
  return kErrException;
}

}  // namespace zembra::xr
