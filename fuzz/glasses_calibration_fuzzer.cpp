// Calibration data as the glasses could send it: YAML text into the YAML
// parser, and blobs into every table of the calibration message builder
// (whose output the FlatBuffer parser then reads back).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calibration/calibration_message_builder.hpp"
#include "calibration/calibration_parser.hpp"
#include "log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (zembra::xr::set_log_level(0), true);
  (void)quiet;
  if (size > zembra::xr::kMaxCalibrationBytes) return 0;
  // Exact-size copy so reads past the blob are caught.
  const std::vector<std::uint8_t> blob(data, data + size);
  const std::uint8_t* p = blob.empty() ? nullptr : blob.data();
  const auto n = static_cast<std::uint32_t>(blob.size());

  zembra::xr::CalibrationParams params{};
  zembra::xr::calibration::YamlCalibrationParser().Parse(p, n, params);

  zembra::xr::CalibrationMessageBuilder b;
  const auto optical = b.BuildOpticalParams(p, n);
  const auto camera = b.BuildCameraCalibration(p, n);
  const auto left = b.BuildLeftDistortion(p, n);
  const auto right = b.BuildRightDistortion(p, n);
  const auto gyro = b.BuildGyroTempDrift(p, n);
  const auto imu = b.BuildImuCalibration(p, n);
  const auto mag = b.BuildMagCalibration(p, n);
  b.builder().Finish(b.BuildCalibrationMessage(optical, camera, left, right, gyro, imu, mag));
  zembra::xr::calibration::FlatbufferCalibrationParser().Parse(b.builder().GetBufferPointer(),
                                                               b.builder().GetSize(), params);
  return 0;
}
