// Reports decoded per second by each driver's parser (items/s).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ar_drivers/nreal_packets.hpp"
#include "ar_drivers/rayneo_packets.hpp"
#include "ar_drivers/rokid_packets.hpp"
#include "ar_drivers/xreal_air_packets.hpp"
#include "ar_drivers/xreal_one_packets.hpp"
#include "ar_drivers/zembra_packets.hpp"

using namespace kx::ar_drivers;
using Bytes = std::vector<std::uint8_t>;

namespace {

template <class T>
void put(Bytes& b, std::size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}

void BM_XrealAirSensorReport(benchmark::State& state) {
  Bytes r(64, 0);
  r[0] = 1;
  r[1] = 2;
  put(r, 12, std::uint16_t{1});
  put(r, 14, std::uint32_t{1});
  put(r, 27, std::uint16_t{1});
  put(r, 29, std::uint32_t{1});
  r[18] = 57;
  for (auto _ : state) {
    auto report = xreal_air::parse_sensor_report(r);
    benchmark::DoNotOptimize(xreal_air::to_imu_sample(*report, {}));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XrealAirSensorReport);

void BM_XrealAirMcuReply(benchmark::State& state) {
  const std::uint8_t data[] = {0, 'S', 'N', '1', '2', '3'};
  auto wire = xreal_air::encode_mcu_request(0x15, data);
  Bytes p(wire.begin() + 1, wire.end());
  for (auto _ : state) benchmark::DoNotOptimize(xreal_air::parse_mcu_reply(p));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XrealAirMcuReply);

void BM_XrealOneStream(benchmark::State& state) {
  Bytes p(84, 0);
  std::copy(xreal_one::kHeader.begin(), xreal_one::kHeader.end(), p.begin());
  std::copy(xreal_one::kMarker.begin(), xreal_one::kMarker.end(), p.begin() + 70);
  put(p, 46, 9.81f);
  Bytes chunk;
  for (int i = 0; i < 48; ++i) chunk.insert(chunk.end(), p.begin(), p.end());  // one 4 KiB receive
  xreal_one::StreamCutter cutter;
  std::int64_t samples = 0;
  for (auto _ : state) {
    cutter.append(chunk);
    while (auto s = cutter.next()) {
      benchmark::DoNotOptimize(*s);
      ++samples;
    }
  }
  state.SetItemsProcessed(samples);
}
BENCHMARK(BM_XrealOneStream);

void BM_RokidReport(benchmark::State& state) {
  Bytes r(64, 0);
  r[0] = 0x11;
  put(r, 13, 9.81f);
  for (auto _ : state) benchmark::DoNotOptimize(rokid::parse_report(r));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RokidReport);

void BM_RayNeoReport(benchmark::State& state) {
  Bytes r(64, 0);
  r[0] = 0x99;
  r[1] = 0x65;
  put(r, 8, 9.81f);
  for (auto _ : state) benchmark::DoNotOptimize(rayneo::parse_report(r));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RayNeoReport);

void BM_NrealSensorReport(benchmark::State& state) {
  Bytes r(128, 0);
  r[0] = 1;
  put(r, 56, std::uint32_t{1});
  put(r, 84, std::uint32_t{1});
  for (auto _ : state) benchmark::DoNotOptimize(nreal::parse_sensor_report(r));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NrealSensorReport);

void BM_NrealMcuPacket(benchmark::State& state) {
  auto w = *nreal::encode_mcu_packet({'5', 'L', "+1F"});
  for (auto _ : state) benchmark::DoNotOptimize(nreal::parse_mcu_packet(w));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NrealMcuPacket);

void BM_ZembraOrientation(benchmark::State& state) {
  Bytes p(64, 0);
  p[0] = 0xFF;
  p[1] = 0xFE;
  p[4] = 12 + 36;
  const auto crc = zembra::crc16_xmodem(std::span<const std::uint8_t>(p).subspan(4, 2 + 48));
  put(p, 2, crc);
  for (auto _ : state) {
    auto r = zembra::parse_response(p, p.size());
    benchmark::DoNotOptimize(zembra::decode_orientation(r->data));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZembraOrientation);

}  // namespace
