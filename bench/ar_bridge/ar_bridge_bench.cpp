// Filter cost per sample, and the CPU the bridge takes for a steady stream
// of 1 000 IMU samples per second (target: under 2 % of one core).

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <thread>

#include "ar_bridge/ar_bridge.hpp"

namespace {

using namespace kx::ar_bridge;
namespace ift = kx::ar_driver_utils::events::imu_filter_type;
namespace ge = kx::ar_drivers::glasses_event;

template <class MakeFilter>
void run_filter(benchmark::State& state, MakeFilter make, bool with_mag) {
  auto filter = make();
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<glm::vec3> gyro(1024), accel(1024);
  for (std::size_t i = 0; i < gyro.size(); ++i) {
    gyro[i] = glm::vec3(noise(rng), noise(rng), 0.3f + noise(rng));
    accel[i] = glm::vec3(noise(rng), noise(rng), 1.0f + noise(rng));
  }
  const std::optional<glm::vec3> mag = with_mag ? std::optional(glm::vec3(0.3f, 0.0f, 0.4f)) : std::nullopt;
  std::size_t i = 0;
  for (auto _ : state) {
    auto q = filter->update(gyro[i & 1023], accel[i & 1023], mag, 0.001f);
    benchmark::DoNotOptimize(q);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainFilter(benchmark::State& s) { run_filter(s, [] { return make_imu_filter(ift::Plain{}); }, false); }
void BM_MadgwickImu(benchmark::State& s) { run_filter(s, [] { return make_imu_filter(ift::Madgwick{0.1}); }, false); }
void BM_MadgwickMarg(benchmark::State& s) { run_filter(s, [] { return make_imu_filter(ift::Madgwick{0.1}); }, true); }
void BM_MahonyImu(benchmark::State& s) { run_filter(s, [] { return make_imu_filter(ift::Mahony{0.5, 0.1}); }, false); }
void BM_MahonyMarg(benchmark::State& s) { run_filter(s, [] { return make_imu_filter(ift::Mahony{0.5, 0.1}); }, true); }
void BM_FusionAhrs(benchmark::State& s) {
  run_filter(s, [] { return make_imu_filter(ift::FusionAhrs{0.5f, 2000.0f, 10.0f, 20.0f}); }, false);
}
void BM_FusionAhrsMag(benchmark::State& s) {
  run_filter(s, [] { return make_imu_filter(ift::FusionAhrs{0.5f, 2000.0f, 10.0f, 20.0f}); }, true);
}
BENCHMARK(BM_PlainFilter);
BENCHMARK(BM_MadgwickImu);
BENCHMARK(BM_MadgwickMarg);
BENCHMARK(BM_MahonyImu);
BENCHMARK(BM_MahonyMarg);
BENCHMARK(BM_FusionAhrs);
BENCHMARK(BM_FusionAhrsMag);

/// A device that delivers one IMU sample every millisecond.
class PacedDriver final : public kx::ar_drivers::GlassesDriver {
 public:
  kx::ar_drivers::GlassesResult<kx::ar_drivers::GlassesEvent> read_event() override {
    next_ += std::chrono::microseconds(1000);
    std::this_thread::sleep_until(next_);
    ge::ImuSample s;
    s.timestamp = t_us_ += 1000;
    s.gyroscope = glm::vec3(0.0f, 0.0f, 0.2f);
    s.accelerometer = glm::vec3(0.0f, 0.0f, 1.0f);
    return s;
  }
  kx::ar_drivers::GlassesResult<std::string> serial() override { return std::string("bench"); }
  std::string_view name() const override { return "Bench"; }

 private:
  std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
  std::uint64_t t_us_ = 0;
};

double thread_cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

/// Process CPU over wall time while the bridge filters 1 000 samples/s and
/// this thread takes the events, as the renderer does once per frame.
void BM_BridgeCpuAt1kHz(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "kx_ar_bridge_bench";
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    auto bridge = ArBridge::start_with(
        [](const auto&, const auto&) -> kx::ar_drivers::GlassesResult<kx::ar_drivers::DriverBox> {
          return kx::ar_drivers::DriverBox(std::make_unique<PacedDriver>());
        },
        std::nullopt, std::nullopt, dir.native(), ift::Madgwick{0.1});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // connect, settle
    while (bridge.try_recv_event()) {
    }
    const double cpu0 = thread_cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    std::size_t events = 0;
    while (std::chrono::steady_clock::now() - wall0 < std::chrono::seconds(3)) {
      std::this_thread::sleep_for(std::chrono::microseconds(16'667));  // a 60 Hz frame
      while (bridge.try_recv_event()) ++events;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = thread_cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    bridge.shutdown();
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
    state.counters["events_per_s"] = static_cast<double>(events) / wall;
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BridgeCpuAt1kHz)->Iterations(1)->Unit(benchmark::kMillisecond);

/// The same 1 kHz pacing and 60 Hz polling without the bridge: what the
/// wake-ups alone cost on this machine (subtract from the figure above).
void BM_PacingBaselineAt1kHz(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread paced([&] {
      PacedDriver driver;
      while (!stop.load()) benchmark::DoNotOptimize(driver.read_event());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu0 = thread_cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - wall0 < std::chrono::seconds(3))
      std::this_thread::sleep_for(std::chrono::microseconds(16'667));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = thread_cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    stop = true;
    paced.join();
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_PacingBaselineAt1kHz)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
