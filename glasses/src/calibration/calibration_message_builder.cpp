#include "calibration_message_builder.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

#include "log.hpp"

namespace zembra::xr {
namespace {

std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
float f32(const std::uint8_t* p) { return std::bit_cast<float>(u32(p)); }

std::vector<float> floats(const std::uint8_t* p, std::size_t count) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = f32(p + 4 * i);
  return out;
}

fb::Quat4 quat(const std::uint8_t* p) { return fb::Quat4(f32(p), f32(p + 4), f32(p + 8), f32(p + 12)); }
fb::Vec3 vec3(const std::uint8_t* p) { return fb::Vec3(f32(p), f32(p + 4), f32(p + 8)); }
fb::Mat3 mat3(const std::uint8_t* p) {
  return fb::Mat3(f32(p), f32(p + 4), f32(p + 8), f32(p + 12), f32(p + 16), f32(p + 20), f32(p + 24), f32(p + 28),
                  f32(p + 32));
}

flatbuffers::Offset<fb::BlobHeader> header(flatbuffers::FlatBufferBuilder& b, const std::uint8_t* p) {
  return fb::CreateBlobHeader(b, u32(p), u16(p + 4), u16(p + 6));
}

// Bytes a blob with a counted tail needs: fixed + per_item * a * b for
// 32-bit counts a and b. Saturates instead of wrapping: a need beyond 64
// bits reads as the largest value, which no blob holds.
std::uint64_t needed(std::uint64_t fixed, std::uint64_t per_item, std::uint32_t a, std::uint32_t b = 1) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t items = static_cast<std::uint64_t>(a) * b;  // below 2^64
  if (items > (kMax - fixed) / per_item) return kMax;
  return fixed + per_item * items;
}

// The need as the log line shows it (%u): capped at the 32-bit maximum.
unsigned shown(std::uint64_t required) {
  return static_cast<unsigned>(std::min<std::uint64_t>(required, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

flatbuffers::Offset<fb::OpticalParams> CalibrationMessageBuilder::BuildOpticalParams(const std::uint8_t* d,
                                                                                     std::uint32_t size) {
  if (!d || size < 200) {
    GLOG_E("CalibrationMessageBuilder: Invalid optical param data size: %u", size);
    return 0;
  }
  auto& b = builder_;
  const auto left_params2 = b.CreateVector(floats(d + 72, 2));
  const auto inner_left = b.CreateVector(floats(d + 80, 4));
  const auto left_params4 = b.CreateVector(floats(d + 96, 4));
  const auto right_params2 = b.CreateVector(floats(d + 112, 2));
  const auto inner_right = b.CreateVector(floats(d + 120, 4));
  const auto right_params4 = b.CreateVector(floats(d + 136, 4));
  const auto shared = b.CreateVector(floats(d + 152, 12));
  const auto head = header(b, d);
  const fb::Quat4 left_rotation = quat(d + 16);
  const fb::Vec3 left_translation = vec3(d + 32);
  const fb::Quat4 right_rotation = quat(d + 44);
  const fb::Vec3 right_translation = vec3(d + 60);
  const auto table = fb::CreateOpticalParams(b, head, u32(d + 8), u32(d + 12), &left_rotation, &left_translation,
                                             left_params2, inner_left, left_params4, &right_rotation,
                                             &right_translation, right_params2, inner_right, right_params4, shared);
  GLOG_I("CalibrationMessageBuilder: Parsed optical param - version=%u, resolution=%ux%u", u16(d + 6), u32(d + 8),
         u32(d + 12));
  return table;
}

flatbuffers::Offset<fb::CameraCalibration> CalibrationMessageBuilder::BuildCameraCalibration(const std::uint8_t* d,
                                                                                             std::uint32_t size) {
  if (!d || size < 136) {
    GLOG_E("CalibrationMessageBuilder: Invalid camera calibration data size: %u (expected >= 136)", size);
    return 0;
  }
  auto& b = builder_;
  const auto camera_params = b.CreateVector(floats(d + 48, 6));
  const auto distortion_params = b.CreateVector(floats(d + 76, 14));
  const auto head = header(b, d);
  const fb::Quat4 rotation = quat(d + 16);
  const fb::Vec3 translation = vec3(d + 32);
  const auto table = fb::CreateCameraCalibration(b, head, u32(d + 8), u32(d + 12), &rotation, &translation,
                                                 u32(d + 44), camera_params, u32(d + 72), distortion_params,
                                                 f32(d + 132));
  GLOG_I("CalibrationMessageBuilder: Parsed camera calibration - version=%u, resolution=%ux%u, camera_model=%u, "
         "distortion_model=%u",
         u16(d + 6), u32(d + 8), u32(d + 12), u32(d + 44), u32(d + 72));
  return table;
}

flatbuffers::Offset<fb::LeftDistortion> CalibrationMessageBuilder::BuildLeftDistortion(const std::uint8_t* d,
                                                                                       std::uint32_t size) {
  if (!d || size < 28) {
    GLOG_E("CalibrationMessageBuilder: Invalid left distortion data size: %u", size);
    return 0;
  }
  const std::uint32_t gw = u32(d + 20), gh = u32(d + 24);
  const std::uint64_t required = needed(28, 8, gw, gh);
  if (required > size) {
    GLOG_E("CalibrationMessageBuilder: Left distortion data too small - expected %u, got %u",
           shown(required), size);
    return 0;
  }
  auto& b = builder_;
  const auto points = b.CreateVector(floats(d + 28, 2 * static_cast<std::size_t>(gw) * gh));
  const auto head = header(b, d);
  const auto table = fb::CreateLeftDistortion(b, head, u32(d + 8), u32(d + 12), u32(d + 16), gw, gh, points);
  GLOG_I("CalibrationMessageBuilder: Parsed left distortion - version=%u, %ux%u, %ux%u points", u16(d + 6),
         u32(d + 8), u32(d + 12), gw, gh);
  return table;
}

flatbuffers::Offset<fb::RightDistortion> CalibrationMessageBuilder::BuildRightDistortion(const std::uint8_t* d,
                                                                                         std::uint32_t size) {
  if (!d || size < 28) {
    GLOG_E("CalibrationMessageBuilder: Invalid right distortion data size: %u", size);
    return 0;
  }
  const std::uint32_t gw = u32(d + 20), gh = u32(d + 24);
  const std::uint64_t required = needed(28, 8, gw, gh);
  if (required > size) {
    GLOG_E("CalibrationMessageBuilder: Right distortion data too small - expected %u, got %u",
           shown(required), size);
    return 0;
  }
  auto& b = builder_;
  const auto points = b.CreateVector(floats(d + 28, 2 * static_cast<std::size_t>(gw) * gh));
  const auto head = header(b, d);
  const auto table = fb::CreateRightDistortion(b, head, u32(d + 8), u32(d + 12), u32(d + 16), gw, gh, points);
  GLOG_I("CalibrationMessageBuilder: Parsed right distortion - version=%u, %ux%u, %ux%u points", u16(d + 6),
         u32(d + 8), u32(d + 12), gw, gh);
  return table;
}

flatbuffers::Offset<fb::GyroTempDrift> CalibrationMessageBuilder::BuildGyroTempDrift(const std::uint8_t* d,
                                                                                     std::uint32_t size) {
  if (!d || size < 12) {
    GLOG_E("CalibrationMessageBuilder: Invalid gyro temp drift data size: %u", size);
    return 0;
  }
  const std::uint32_t groups = u32(d + 8);
  const std::uint64_t required = needed(12, 16, groups);
  if (required > size) {
    GLOG_E("CalibrationMessageBuilder: Gyro temp drift data too small - expected %u, got %u",
           shown(required), size);
    return 0;
  }
  auto& b = builder_;
  const auto values = b.CreateVector(floats(d + 12, 4 * static_cast<std::size_t>(groups)));
  const auto head = header(b, d);
  const auto table = fb::CreateGyroTempDrift(b, head, u16(d + 6), groups, values);
  GLOG_I("CalibrationMessageBuilder: Parsed gyro temp drift - version=%u, valid_groups=%u", u16(d + 6), groups);
  return table;
}

flatbuffers::Offset<fb::ImuCalibration> CalibrationMessageBuilder::BuildImuCalibration(const std::uint8_t* d,
                                                                                       std::uint32_t size) {
  if (!d || size < 124) {
    GLOG_E("CalibrationMessageBuilder: Invalid IMU calibration data size: %u (expected 124)", size);
    return 0;
  }
  auto& b = builder_;
  const auto head = header(b, d);
  const fb::Vec3 gyr_bias = vec3(d + 8);
  const fb::Mat3 gyr_matrix = mat3(d + 20);
  const fb::Vec3 acc_bias = vec3(d + 68);
  const fb::Mat3 acc_matrix = mat3(d + 80);
  const auto table = fb::CreateImuCalibration(b, head, &gyr_bias, &gyr_matrix, f32(d + 56), f32(d + 60), f32(d + 64),
                                              &acc_bias, &acc_matrix, f32(d + 116), f32(d + 120));
  GLOG_I("CalibrationMessageBuilder: Parsed IMU calibration - version=%u, gyr_noise=%.6f, acc_scale=%.6f", u16(d + 6),
         static_cast<double>(f32(d + 56)), static_cast<double>(f32(d + 64)));
  return table;
}

flatbuffers::Offset<fb::MagCalibration> CalibrationMessageBuilder::BuildMagCalibration(const std::uint8_t* d,
                                                                                       std::uint32_t size) {
  if (!d || size < 56) {
    GLOG_E("CalibrationMessageBuilder: Invalid mag calibration data size: %u (expected 56)", size);
    return 0;
  }
  auto& b = builder_;
  const auto head = header(b, d);
  const fb::Vec3 bias = vec3(d + 8);
  const fb::Mat3 matrix = mat3(d + 20);
  const auto table = fb::CreateMagCalibration(b, head, &bias, &matrix);
  GLOG_I("CalibrationMessageBuilder: Parsed mag calibration - version=%u", u16(d + 6));
  return table;
}

flatbuffers::Offset<fb::CalibrationMessage> CalibrationMessageBuilder::BuildCalibrationMessage(
    flatbuffers::Offset<fb::OpticalParams> optical, flatbuffers::Offset<fb::CameraCalibration> camera,
    flatbuffers::Offset<fb::LeftDistortion> left, flatbuffers::Offset<fb::RightDistortion> right,
    flatbuffers::Offset<fb::GyroTempDrift> gyro, flatbuffers::Offset<fb::ImuCalibration> imu,
    flatbuffers::Offset<fb::MagCalibration> mag) {
  return fb::CreateCalibrationMessage(builder_, optical, left, right, camera, mag, imu, gyro);
}

}  // namespace zembra::xr
