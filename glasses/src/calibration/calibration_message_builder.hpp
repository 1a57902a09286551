// Turns the seven calibration blobs of second-generation glasses into one
// calibration FlatBuffer (root table CalibrationMessage).
//
// Every blob starts with an 8-byte little-endian header (length u32, crc u16,
// version u16); all numbers are little-endian, floats IEEE-754 f32.
#pragma once

#include <flatbuffers/flatbuffers.h>

#include <cstdint>

#include "calibration_generated.h"

namespace zembra::xr {

class CalibrationMessageBuilder {
 public:
  CalibrationMessageBuilder() : builder_(262144) {}

  // Each returns the table built, or a null offset (0) when the blob is too
  // small for its layout; a failure leaves the builder untouched.
  flatbuffers::Offset<fb::OpticalParams> BuildOpticalParams(const std::uint8_t* data, std::uint32_t size);
  flatbuffers::Offset<fb::CameraCalibration> BuildCameraCalibration(const std::uint8_t* data, std::uint32_t size);
  flatbuffers::Offset<fb::LeftDistortion> BuildLeftDistortion(const std::uint8_t* data, std::uint32_t size);
  flatbuffers::Offset<fb::RightDistortion> BuildRightDistortion(const std::uint8_t* data, std::uint32_t size);
  flatbuffers::Offset<fb::GyroTempDrift> BuildGyroTempDrift(const std::uint8_t* data, std::uint32_t size);
  flatbuffers::Offset<fb::ImuCalibration> BuildImuCalibration(const std::uint8_t* data, std::uint32_t size);
  flatbuffers::Offset<fb::MagCalibration> BuildMagCalibration(const std::uint8_t* data, std::uint32_t size);
  flatbuffers::Offset<fb::CalibrationMessage> BuildCalibrationMessage(
      flatbuffers::Offset<fb::OpticalParams> optical, flatbuffers::Offset<fb::CameraCalibration> camera,
      flatbuffers::Offset<fb::LeftDistortion> left, flatbuffers::Offset<fb::RightDistortion> right,
      flatbuffers::Offset<fb::GyroTempDrift> gyro, flatbuffers::Offset<fb::ImuCalibration> imu,
      flatbuffers::Offset<fb::MagCalibration> mag);

  flatbuffers::FlatBufferBuilder& builder() { return builder_; }

 private:
  flatbuffers::FlatBufferBuilder builder_;
};

}  // namespace zembra::xr
