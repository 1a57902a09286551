// Library-level calibration operations on a device handle. They are not
// exported: a host build that wants calibration links them in-process.
// Results: 0, -1 bad argument, -5 no calibration, -6 too large, -99 exception.
#pragma once

namespace zembra::xr {

int calibration_enable(void* handle, int flag);
int calibration_read_frustum_left(void* handle, float out[6]);
int calibration_read_frustum_right(void* handle, float out[6]);
int calibration_read_t_left_imu(void* handle, float out[7]);
int calibration_read_t_right_imu(void* handle, float out[7]);
int calibration_read_acc_bias(void* handle, float out[3]);
int calibration_read_gyro_bias(void* handle, float out[3]);
// Copies the raw calibration source into `buffer` (capacity in `*length`,
// bytes out); -1 also when the data do not fit the capacity.
int calibration_read_raw_data(void* handle, unsigned char* buffer, int* length);

}  // namespace zembra::xr
