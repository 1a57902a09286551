// Calibration sources turned into CalibrationParams: the YAML text of
// first-generation and Vessa glasses, the calibration FlatBuffer of
// second-generation glasses.
#pragma once

#include <cstdint>

#include "calibration_params.hpp"

namespace zembra::xr::calibration {

class CalibrationParser {
 public:
  virtual ~CalibrationParser() = default;
  // Fills the groups the source has into `out` (which the caller zeroes).
  virtual bool Parse(const std::uint8_t* data, std::uint32_t length, CalibrationParams& out) = 0;
};

class YamlCalibrationParser final : public CalibrationParser {
 public:
  bool Parse(const std::uint8_t* data, std::uint32_t length, CalibrationParams& out) override;
};

// Reads the library's own calibration message: the caller hands only
// buffers that this library built.
class FlatbufferCalibrationParser final : public CalibrationParser {
 public:
  bool Parse(const std::uint8_t* data, std::uint32_t length, CalibrationParams& out) override;
};

// A row-major 4x4 transform as quaternion w, x, y, z and translation x, y, z.
void transform_to_pose(const float* row_major_4x4, float out[7]);

}  // namespace zembra::xr::calibration
