// XREAL Air MCU replies, IMU-interface replies and sensor reports.
#include <cmath>
#include <cstdlib>

#include "ar_drivers/xreal_air_packets.hpp"

using namespace kx::ar_drivers::xreal_air;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  if (auto r = parse_mcu_reply(bytes); r && r->data.size() > mcu::kMaxData) std::abort();
  if (auto r = parse_imu_command_reply(bytes); r && r->data.size() > imu_cmd::kMaxData) std::abort();
  if (auto r = parse_sensor_report(bytes)) {
    auto s = to_imu_sample(*r, Biases{});
    // 24-bit values times a 16-bit multiplier over a nonzero divisor stay finite.
    if (!std::isfinite(s.accelerometer.x) || !std::isfinite(s.gyroscope.z)) std::abort();
  }
  return 0;
}
