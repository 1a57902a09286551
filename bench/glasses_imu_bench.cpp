// IMU reports parsed and delivered per second: a framed first-generation
// 0x0309 report through the controller's IMU entry to the raw callback, and a
// second-generation report through the V2 framing and IMU parser.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <vector>

#include "device_provider.hpp"
#include "imu_data_parser.hpp"
#include "log.hpp"
#include "usb_protocol.hpp"
#include "usb_protocol_controller.hpp"

namespace {

using namespace zembra::xr;

class IdleProvider final : public XRDeviceProvider {
 public:
  void initialize(const char*, const char*) override {}
  void start() override {}
  void stop() override {}
  void shutdown() override {}
  int write(const std::uint8_t*, std::uint32_t) override { return -1; }
  int read(std::uint8_t*, int) override { return 0; }
  std::uint16_t packet_size() const override { return 64; }
  bool get_thread_ids(int*) override { return false; }
};

std::uint64_t g_delivered = 0;
float g_sink = 0;
void on_raw(const float* block, std::uint64_t, std::uint64_t, std::uint64_t) {
  ++g_delivered;
  g_sink += block[0];
}

std::vector<std::uint8_t> v1_imu_packet() {
  std::vector<std::uint8_t> payload(46, 0);
  for (int i = 0; i < 9; ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(0.5f * static_cast<float>(i));
    for (int b = 0; b < 4; ++b) payload[static_cast<std::size_t>(4 * i + b)] = static_cast<std::uint8_t>(bits >> (24 - 8 * b));
  }
  payload[45] = 50;
  UsbProtocolBuilderV1 builder;
  std::vector<std::uint8_t> packet(64);
  std::uint16_t n = 0;
  builder.Build(0x0309, payload.data(), 46, packet.data(), &n, 64);
  packet[1] = 0xFD;
  return packet;
}

void BM_V1ImuReportToCallback(benchmark::State& state) {
  set_log_level(0);
  IdleProvider provider;
  UsbProtocolController controller(&provider, 0);
  controller.SetImuRawCallback(on_raw);
  const auto packet = v1_imu_packet();
  const std::uint64_t before = g_delivered;
  for (auto _ : state) controller.ProcessImuData(packet.data(), 64);
  if (g_delivered - before != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("reports lost");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_V1ImuReportToCallback);

void BM_V2ImuReportParse(benchmark::State& state) {
  set_log_level(0);
  IdleProvider provider;
  UsbImuDataParserV2 imu;
  std::uint64_t parsed = 0;
  UsbProtocolParserV2 parser(&provider, [&](std::uint16_t id, const std::uint8_t* p, std::uint16_t n, std::uint32_t,
                                            std::uint32_t) {
    auto record = imu.Parse(id, p, n);
    if (record && record->valid) ++parsed;
  });
  std::vector<std::uint8_t> packet(64, 0);
  packet[0] = 0x10;
  write_le16(packet.data() + 2, 0x6309);
  write_le16(packet.data() + 4, 56);
  for (int i = 0; i < 56; ++i) packet[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(i);
  write_le16(packet.data() + 6, UsbProtocolValidatorV2::CalculateChecksum(packet.data() + 8, 56));
  for (auto _ : state) benchmark::DoNotOptimize(parser.Parse(packet.data()));
  if (parsed != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("reports lost");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_V2ImuReportParse);

}  // namespace
