// IMU payloads of any length and id straight into both IMU parsers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imu_data_parser.hpp"
#include "log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (zembra::xr::set_log_level(0), true);
  (void)quiet;
  if (size < 2) return 0;
  const auto id = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  // An exact-size copy so reads past the payload are caught.
  std::vector<std::uint8_t> payload(data + 2, data + size);
  const auto n = static_cast<std::uint16_t>(payload.size() > 0xFFFF ? 0xFFFF : payload.size());
  const std::uint8_t* p = payload.empty() ? nullptr : payload.data();
  zembra::xr::UsbImuDataParserV1().Parse(static_cast<std::uint16_t>(0x0307 + (id % 4)), p, n);
  zembra::xr::UsbImuDataParserV2().Parse(id, p, n);
  return 0;
}
