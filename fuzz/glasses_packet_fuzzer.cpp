// Any bytes read from the glasses, as a V1 packet (64 and 512 bytes) and a
// V2 packet: the parsers must never read past the packet or crash, and a
// decoded payload goes on to the IMU parsers as it would on the device path.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device_provider.hpp"
#include "imu_data_parser.hpp"
#include "log.hpp"
#include "usb_protocol.hpp"

namespace {

using namespace zembra::xr;

class SizeOnlyProvider final : public XRDeviceProvider {
 public:
  explicit SizeOnlyProvider(std::uint16_t size) : size_(size) {}
  void initialize(const char*, const char*) override {}
  void start() override {}
  void stop() override {}
  void shutdown() override {}
  int write(const std::uint8_t*, std::uint32_t) override { return -1; }
  int read(std::uint8_t*, int) override { return -1; }
  std::uint16_t packet_size() const override { return size_; }
  bool get_thread_ids(int*) override { return false; }

 private:
  std::uint16_t size_;
};

void parse_as(UsbProtocolParser& parser, std::uint16_t size, const std::uint8_t* data, std::size_t n) {
  std::vector<std::uint8_t> packet(size, 0);
  std::memcpy(packet.data(), data, n < size ? n : size);
  parser.Parse(packet.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (set_log_level(0), true);
  (void)quiet;
  static const UsbImuDataParserV1 imu_v1;
  static const UsbImuDataParserV2 imu_v2;
  auto to_v1 = [](std::uint16_t id, const std::uint8_t* p, std::uint16_t n, std::uint32_t, std::uint32_t) {
    imu_v1.Parse(id, p, n);
  };
  auto to_v2 = [](std::uint16_t id, const std::uint8_t* p, std::uint16_t n, std::uint32_t, std::uint32_t) {
    imu_v2.Parse(id, p, n);
  };
  SizeOnlyProvider small(64);
  SizeOnlyProvider large(512);
  UsbProtocolParserV1 v1_small(&small, to_v1);
  UsbProtocolParserV1 v1_large(&large, to_v1);
  UsbProtocolParserV2 v2(&small, to_v2);
  parse_as(v1_small, 64, data, size);
  parse_as(v1_large, 512, data, size);
  parse_as(v2, 64, data, size);
  return 0;
}
