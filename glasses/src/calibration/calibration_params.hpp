// The calibration record the library derives from any calibration source.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zembra::xr {

// 32 floats; zero where a source gives nothing.
struct CalibrationParams {
  std::array<float, 6> frustum_left{};   // left, right, bottom, top, near, far
  std::array<float, 6> frustum_right{};
  std::array<float, 7> T_left_imu{};     // quaternion w, x, y, z, then translation x, y, z
  std::array<float, 7> T_right_imu{};
  std::array<float, 3> acc_bias{};
  std::array<float, 3> gyro_bias{};
};

// The raw first-generation calibration block.
struct CalibrationData {
  bool valid = false;  // set only after the CRC-32 check
  std::uint16_t version = 0;
  std::uint32_t length = 0;
  std::uint32_t crc32 = 0;
  std::vector<std::uint8_t> data;
};

// Largest calibration blob the library accepts from any source.
inline constexpr std::uint32_t kMaxCalibrationBytes = 262144;

}  // namespace zembra::xr
