// Palm and landmark passes per second with the embedded trained weights,
// their GFLOP/s, and the machine's sgemm GFLOP/s through the same BLAS with
// the same number of threads, measured in the same run, on a busy machine.
//
//   hand_detection_bench [--threads=N] [--busy=M] [benchmark flags]
//
// N (default 4) is the runtime's thread count, used by both the networks and
// the sgemm reference (a 1024³ product split over the runtime's pool, one
// single-threaded BLAS call per part, as the networks' 1 × 1 convolutions are).
// M (default 15) threads of the benchmark's own keep the CPUs busy the whole
// time, as the renderer and everything else do when hands are tracked.
// The benchmarks run five times each in random turns; the last line gives
// the networks' median GFLOP/s (palm and landmark pass together) as a share
// of sgemm's. Target: at least 30 % with N = 4, M = 15.

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hand_detection/detector.hpp"
#include "hand_detection/model_runtime.hpp"
#include "hand_detection/networks.hpp"
#include "hand_detection/tensor.hpp"

namespace hd = kx::hand_detection;

namespace {

hd::HandDetector& detector() {
  static hd::HandDetector d = [] {
    auto r = hd::new_hand_detector({});
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().to_string().c_str());
      std::exit(1);
    }
    return std::move(*r);
  }();
  return d;
}

std::vector<float> random_input(std::size_t n) {
  std::vector<float> v(n);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (auto& x : v) x = d(rng);
  return v;
}

void report(benchmark::State& state, double flops_per_pass) {
  state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["GFLOP/s"] = benchmark::Counter(flops_per_pass * static_cast<double>(state.iterations()) / 1e9,
                                                 benchmark::Counter::kIsRate);
}

void BM_PalmPass(benchmark::State& state) {
  auto& p = detector().palm;
  const auto input = random_input(p.input.size());
  const std::span<float> outputs[2] = {p.regressors, p.scores};
  for (auto _ : state) {
    if (!hd::run_network(p.network, {1, 192, 192, 3}, input, outputs)) state.SkipWithError("palm run failed");
  }
  report(state, hd::model::hand_detection::palm_flops());
}

void BM_LandmarkPass(benchmark::State& state) {
  auto& l = detector().landmark;
  const auto input = random_input(l.input.size());
  const std::span<float> outputs[4] = {l.landmarks, l.presence, l.handedness, l.second_points};
  for (auto _ : state) {
    if (!hd::run_network(l.network, {1, 224, 224, 3}, input, outputs)) state.SkipWithError("landmark run failed");
  }
  report(state, hd::hand_landmark_full::landmark_flops());
}

// One palm pass and one landmark pass, the work of a frame with one hand.
void BM_BothNetworks(benchmark::State& state) {
  auto& d = detector();
  const auto palm_in = random_input(d.palm.input.size());
  const auto lm_in = random_input(d.landmark.input.size());
  const std::span<float> palm_out[2] = {d.palm.regressors, d.palm.scores};
  const std::span<float> lm_out[4] = {d.landmark.landmarks, d.landmark.presence, d.landmark.handedness,
                                      d.landmark.second_points};
  for (auto _ : state) {
    (void)hd::run_network(d.palm.network, {1, 192, 192, 3}, palm_in, palm_out);
    (void)hd::run_network(d.landmark.network, {1, 224, 224, 3}, lm_in, lm_out);
  }
  report(state, hd::model::hand_detection::palm_flops() + hd::hand_landmark_full::landmark_flops());
}

void BM_DetectHands720p(benchmark::State& state) {
  auto& d = detector();
  hd::Mat frame;
  frame.rows = 720;
  frame.cols = 1280;
  frame.channels = 3;
  frame.step = 1280 * 3;
  frame.data.assign(frame.step * 720, 0);
  std::mt19937 rng(2);
  for (auto& b : frame.data) b = static_cast<std::uint8_t>(rng());
  for (auto _ : state) benchmark::DoNotOptimize(hd::detect_hands(d, frame));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Sgemm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = random_input(static_cast<std::size_t>(n) * n), b = random_input(static_cast<std::size_t>(n) * n);
  std::vector<float> c(static_cast<std::size_t>(n) * n);
  (void)detector();  // the runtime's pool and BLAS settings as the networks use them
  for (auto _ : state) {
    hd::runtime::parallel_for(static_cast<std::size_t>(n) / 16, [&](std::size_t b0, std::size_t b1) {
      const int c0 = static_cast<int>(b0 * 16), cols = static_cast<int>((b1 - b0) * 16);
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, cols, n, 1.0f, a.data(), n, b.data() + c0, n, 0.0f,
                  c.data() + c0, n);
    });
    benchmark::DoNotOptimize(c.data());
  }
  state.counters["GFLOP/s"] = benchmark::Counter(2.0 * n * n * n * static_cast<double>(state.iterations()) / 1e9,
                                                 benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Sgemm)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PalmPass)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LandmarkPass)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BothNetworks)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectHands720p)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Threads that keep a CPU each busy until this goes away.
class BusyThreads {
 public:
  explicit BusyThreads(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        std::uint64_t x = 1;
        while (!stop_.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 4096; ++k) x = x * 6364136223846793005ull + 1442695040888963407ull;
          benchmark::DoNotOptimize(x);
        }
      });
    }
  }
  ~BusyThreads() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

/// Keeps each benchmark's GFLOP/s (with repetitions, the median's), so that
/// main can print the networks' share of sgemm's.
class GflopsReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      if (auto it = r.counters.find("GFLOP/s"); it != r.counters.end()) gflops[r.run_name.function_name] = it->second;
    }
  }
  std::map<std::string, double> gflops;
};

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 4;
  unsigned busy = 15;
  // Sgemm and the networks by turns, five times each, unless asked otherwise.
  std::string repetitions = "--benchmark_repetitions=5", interleave = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> rest = {argv[0], repetitions.data(), interleave.data()};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[i] + 10)));
    } else if (std::strncmp(argv[i], "--busy=", 7) == 0) {
      busy = static_cast<unsigned>(std::max(0, std::atoi(argv[i] + 7)));
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!hd::runtime::set_runtime_config({threads})) return 1;
  std::printf("runtime threads: %u, busy threads beside them: %u\n", threads, busy);
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
  GflopsReporter reporter;
  {
    BusyThreads load(busy);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  const auto sgemm = reporter.gflops.find("BM_Sgemm"), both = reporter.gflops.find("BM_BothNetworks");
  if (sgemm != reporter.gflops.end() && both != reporter.gflops.end() && sgemm->second > 0) {
    std::printf("palm + landmark networks: %.1f GFLOP/s, %.0f %% of sgemm's %.1f GFLOP/s\n", both->second,
                100.0 * both->second / sgemm->second, sgemm->second);
  }
  benchmark::Shutdown();
  return 0;
}
