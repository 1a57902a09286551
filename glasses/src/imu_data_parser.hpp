// IMU payloads of the glasses turned into typed records.
//
// V1 payloads (message ids 0x0307, 0x0308, 0x0309) are big-endian; the V2
// payload (function 0x309) is little-endian. No scaling or axis change is
// applied to any float.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace zembra::xr {

struct ImuDataResult {
  virtual ~ImuDataResult() = default;
  bool valid = false;  // set only when the payload was long enough
  std::uint16_t msgId = 0;
};

// values: accelerometer[3], gyroscope[3], one further value.
struct ImuData0x0307 final : ImuDataResult {
  std::array<float, 7> values{};
  std::uint64_t counter = 0;
};

struct ImuData0x0308 final : ImuDataResult {
  std::array<float, 3> euler{};
  std::array<float, 4> quaternion{};
};

// values: accelerometer[3], gyroscope[3], magnetometer[3].
struct ImuData0x0309 final : ImuDataResult {
  std::array<float, 9> values{};
  std::array<std::uint32_t, 3> delays{};  // 24-bit each
  float aux = 0.0f;
};

struct ImuData0x0309V2 final : ImuDataResult {
  float aux = 0.0f;
  std::array<float, 9> values{};
  std::int64_t time1 = 0;
  std::int64_t time2 = 0;
};

inline constexpr std::uint16_t kImu0307MinLength = 46;
inline constexpr std::uint16_t kImu0308MinLength = 36;
inline constexpr std::uint16_t kImu0309MinLength = 46;
inline constexpr std::uint16_t kImuV2MinLength = 56;

class UsbImuDataParser {
 public:
  virtual ~UsbImuDataParser() = default;
  // Null for a rejected input; an invalid record for a too-short payload.
  virtual std::shared_ptr<ImuDataResult> Parse(std::uint16_t msg_id, const std::uint8_t* payload,
                                               std::uint16_t length) const = 0;
};

class UsbImuDataParserV1 final : public UsbImuDataParser {
 public:
  std::shared_ptr<ImuDataResult> Parse(std::uint16_t msg_id, const std::uint8_t* payload,
                                       std::uint16_t length) const override;
};

class UsbImuDataParserV2 final : public UsbImuDataParser {
 public:
  std::shared_ptr<ImuDataResult> Parse(std::uint16_t msg_id, const std::uint8_t* payload,
                                       std::uint16_t length) const override;
};

}  // namespace zembra::xr
