// Pose server costs: latency from a datagram sent to the remote pose source
// to the pose datagram received from the OpenTrack output, beside a plain
// loopback UDP round trip, and the server's CPU use at 1000 datagrams/s.
// The server handles poses at its fixed step (15.625 ms), so each datagram
// goes out at a random moment within that step: sent right after the last
// output, every one would wait a whole step.
//
// Run: build/default/bench/tarvel_pose_server_bench

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "bench_support.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace tarvel::test;
using kx::bench::cpu_seconds;

namespace {

/// The server's fixed step.
constexpr microseconds kFixedStep{15'625};

std::string pose(double yaw) {
  double v[6] = {0, 0, 0, yaw, 0, 0};
  return std::string(reinterpret_cast<const char*>(v), sizeof v);
}

struct Stats {
  double median_us = 0, p99_us = 0;
  std::size_t samples = 0;
};

Stats stats(std::vector<double> us) {
  Stats s;
  s.samples = us.size();
  if (us.empty()) return s;
  std::sort(us.begin(), us.end());
  s.median_us = us[us.size() / 2];
  s.p99_us = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return s;
}

}  // namespace

int main() {
  const int kPoses = std::getenv("POSES") ? std::atoi(std::getenv("POSES")) : 2000;

  // Plain loopback UDP round trip, for scale.
  std::vector<double> plain;
  {
    auto a = udp_socket(), b = udp_socket();
    const auto pb = bound_port(b.fd()), pa = bound_port(a.fd());
    const std::string payload = pose(1.0);
    for (int i = 0; i < kPoses; ++i) {
      auto t0 = steady_clock::now();
      udp_send(a, pb, payload.data(), payload.size());
      auto got = udp_recv(b, 200ms);
      udp_send(b, pa, payload.data(), payload.size());
      auto back = udp_recv(a, 200ms);
      if (got && back) plain.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
    }
  }

  TempDir dir;
  std::filesystem::create_directories(dir.path / "run");
  std::filesystem::permissions(dir.path / "run", std::filesystem::perms::owner_all);
  auto feeder = udp_socket();
  auto receiver = udp_socket();
  const auto remote_port = bound_port(udp_socket().fd());
  TarvelProcess server(
      {"--ar-device-type", R"({"Remote":"127.0.0.1:)" + std::to_string(remote_port) + R"("})", "udp", "--port",
       std::to_string(bound_port(receiver.fd()))},
      {{"XDG_CONFIG_HOME", dir.path.string()}, {"XDG_RUNTIME_DIR", (dir.path / "run").string()},
       {"KELMOXR_LOG", "error"}});
  // Warm up until poses flow.
  for (int i = 0; i < 500; ++i) {
    udp_send(feeder, remote_port, pose(0.0).data(), 48);
    if (udp_recv(receiver, 20ms)) break;
  }
  while (udp_recv(receiver, 50ms)) {
  }

  std::vector<double> through;
  int lost = 0;
  std::mt19937 random(42);
  std::uniform_int_distribution<long> phase(0, kFixedStep.count() - 1);
  for (int i = 0; i < kPoses; ++i) {
    const double yaw = (i % 2 == 0) ? 10.0 : -10.0;
    const std::string d = pose(yaw);
    std::this_thread::sleep_for(microseconds(phase(random)));
    auto t0 = steady_clock::now();
    udp_send(feeder, remote_port, d.data(), d.size());
    bool seen = false;
    while (!seen && steady_clock::now() - t0 < 200ms) {
      auto got = udp_recv(receiver, 200ms);
      // The bridge smooths remote poses, so the output is not the input
      // yaw: the first pose datagram after the send is the one it caused.
      if (got && got->size() == 48) seen = true;
    }
    if (seen)
      through.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
    else
      ++lost;
  }

  // CPU use over 10 s at 1000 datagrams per second.
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    while (!stop) (void)udp_recv(receiver, 20ms);
  });
  const double cpu0 = cpu_seconds(server.pid());
  const auto start = steady_clock::now();
  for (int i = 0; i < 10000; ++i) {
    std::this_thread::sleep_until(start + microseconds(1000) * i);
    udp_send(feeder, remote_port, pose((i % 100) * 0.5).data(), 48);
  }
  const double wall = duration<double>(steady_clock::now() - start).count();
  const double cpu = cpu_seconds(server.pid()) - cpu0;
  stop = true;
  drain.join();
  server.signal(SIGTERM);
  server.finish();

  const Stats p = stats(plain), t = stats(through);
  std::printf("load average: %s\n", kx::bench::load_average_text().c_str());
  std::printf("loopback UDP round trip      : median %8.1f us  p99 %8.1f us  (%zu samples)\n", p.median_us, p.p99_us,
              p.samples);
  std::printf("remote source -> OpenTrack   : median %8.1f us  p99 %8.1f us  (%zu samples at random phases of the "
              "%.3f ms fixed step, %d lost)\n",
              t.median_us, t.p99_us, t.samples, static_cast<double>(kFixedStep.count()) / 1000.0, lost);
  std::printf("server CPU at 1000 datagram/s: %.2f %% of one core over %.1f s (target < 5 %%)\n",
              100.0 * cpu / wall, wall);
  return 0;
}
