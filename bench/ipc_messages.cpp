// The socket message path: reading a ServerMessage line and writing the
// ClientMessage that carries a pose event.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "ipc_messages/messages.hpp"

namespace {

constexpr std::string_view kActivate =
    R"({"Activate":{"id":65537,"name":"\\\\.\\DISPLAY2","friendly_name":"XREAL Air","x":1920,"y":-40,)"
    R"("width":1920,"height":1080,"scale_factor":1.25,"window_type":{"Display":{"rotation":0.0,)"
    R"("refresh_rate":60.0,"is_primary":false}},"properties":{"enabled":true,"capture_resolution":"R1080p",)"
    R"("capture_fps":"F60"}}})";

void BM_ReadServerMessageActivate(benchmark::State& state) {
  for (auto _ : state) {
    auto m = kx::ipc::read_server_message(kActivate);
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kActivate.size()));
}
BENCHMARK(BM_ReadServerMessageActivate);

void BM_WriteClientMessageUpdateImu(benchmark::State& state) {
  const kx::ipc::ClientMessage m = kx::ipc::client_message::GlassesFusionEvent{
      kx::ar_driver_utils::events::fusion_event::UpdateImu{{0.0123f, -0.456f, 0.0789f, 0.8871f}, std::nullopt}};
  std::string out;
  for (auto _ : state) {
    out.clear();
    kx::ipc::write_client_message(out, m);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteClientMessageUpdateImu);

}  // namespace
