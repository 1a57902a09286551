#include "imu_data_parser.hpp"

#include <bit>
#include <exception>

#include "log.hpp"

namespace zembra::xr {
namespace {

float be_float(const std::uint8_t* p) {
  const std::uint32_t bits = (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                             (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
  return std::bit_cast<float>(bits);
}

float le_float(const std::uint8_t* p) {
  const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                             (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return std::bit_cast<float>(bits);
}

std::uint32_t be24(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
}

std::uint32_t le24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16);
}

std::uint32_t le32(const std::uint8_t* p) { return le24(p) | (static_cast<std::uint32_t>(p[3]) << 24); }

std::shared_ptr<ImuDataResult> parse_0307(const std::uint8_t* p, std::uint16_t length) {
  auto record = std::make_shared<ImuData0x0307>();
  record->msgId = 0x0307;
  if (length < kImu0307MinLength) {
    GLOG_E("UsbImuDataParser: Invalid payload length for 0x0307: %u bytes (expected exactly 46)",
           static_cast<unsigned>(length));
    return record;
  }
  for (std::size_t i = 0; i < record->values.size(); ++i) record->values[i] = be_float(p + 4 * i);
  std::uint64_t counter = 0;
  for (int i = 40; i < 46; ++i) counter = (counter << 8) | p[i];
  record->counter = counter;
  record->valid = true;
  return record;
}

std::shared_ptr<ImuDataResult> parse_0308(const std::uint8_t* p, std::uint16_t length) {
  auto record = std::make_shared<ImuData0x0308>();
  record->msgId = 0x0308;
  if (length < kImu0308MinLength) {
    GLOG_E("UsbImuDataParser: Invalid payload length for 0x0308: %u bytes", static_cast<unsigned>(length));
    return record;
  }
  for (std::size_t i = 0; i < 3; ++i) record->euler[i] = be_float(p + 4 * i);
  for (std::size_t i = 0; i < 4; ++i) record->quaternion[i] = be_float(p + 20 + 4 * i);
  record->valid = true;
  try {
    GLOG_D("UsbImuDataParserV1: Parsed 0x0308 - Euler: [%.3f, %.3f, %.3f], Quat: [%.3f, %.3f, %.3f, %.3f], ",
           static_cast<double>(record->euler[0]), static_cast<double>(record->euler[1]),
           static_cast<double>(record->euler[2]), static_cast<double>(record->quaternion[0]),
           static_cast<double>(record->quaternion[1]), static_cast<double>(record->quaternion[2]),
           static_cast<double>(record->quaternion[3]));
  } catch (const std::exception& e) {
    GLOG_E("UsbImuDataParser: Exception while parsing 0x0308: %s", e.what());
    record->valid = false;
  }
  return record;
}

std::shared_ptr<ImuDataResult> parse_0309(const std::uint8_t* p, std::uint16_t length) {
  auto record = std::make_shared<ImuData0x0309>();
  record->msgId = 0x0309;
  if (length < kImu0309MinLength) {
    GLOG_E("UsbImuDataParser: Invalid payload length for 0x0309: %u bytes (expected exactly 46)",
           static_cast<unsigned>(length));
    return record;
  }
  for (std::size_t i = 0; i < record->values.size(); ++i) record->values[i] = be_float(p + 4 * i);
  for (std::size_t i = 0; i < 3; ++i) record->delays[i] = be24(p + 36 + 3 * i);
  record->aux = static_cast<float>(p[45]) * 0.2f;
  record->valid = true;
  return record;
}

}  // namespace

std::shared_ptr<ImuDataResult> UsbImuDataParserV1::Parse(std::uint16_t msg_id, const std::uint8_t* payload,
                                                         std::uint16_t length) const {
  if (!payload || length == 0) {
    GLOG_E("UsbImuDataParser: Invalid payload data");
    return nullptr;
  }
  switch (msg_id) {
    case 0x0307: return parse_0307(payload, length);
    case 0x0308: return parse_0308(payload, length);
    case 0x0309: return parse_0309(payload, length);
    default:
      GLOG_I("UsbImuDataParser: Unsupported IMU message ID: 0x%04X", msg_id);
      return nullptr;
  }
}

std::shared_ptr<ImuDataResult> UsbImuDataParserV2::Parse(std::uint16_t msg_id, const std::uint8_t* payload,
                                                         std::uint16_t length) const {
  if (!payload) {
    GLOG_E("UsbImuDataParserV2: Null payload");
    return nullptr;
  }
  const unsigned function_id = msg_id & 0x0FFF;
  if (function_id != 0x309) {
    GLOG_E("UsbImuDataParserV2: Unsupported function ID: 0x%03X", function_id);
    return nullptr;
  }
  auto record = std::make_shared<ImuData0x0309V2>();
  record->msgId = msg_id;
  if (length < kImuV2MinLength) {
    GLOG_E("UsbImuDataParserV2: Invalid payload length for 0x0309: %u (expected: %u)",
           static_cast<unsigned>(length), static_cast<unsigned>(kImuV2MinLength));
    return record;
  }
  const std::int64_t s = le32(payload);
  const std::int64_t m = le32(payload + 4);
  const float aux = static_cast<float>((payload[8] | (payload[9] << 8))) * 0.2f;
  record->aux = aux > 100.0f ? 100.0f : aux;
  for (std::size_t i = 0; i < record->values.size(); ++i) record->values[i] = le_float(payload + 10 + 4 * i);
  const std::int64_t d1 = le24(payload + 46);
  const std::int64_t d2 = le24(payload + 52);
  record->time1 = (s - d1) * 1000 + m * 1000000;
  record->time2 = (s - d2) * 1000 + m * 1000000;
  record->valid = true;
  return record;
}

}  // namespace zembra::xr
