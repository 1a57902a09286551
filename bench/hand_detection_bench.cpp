// Palm and landmark passes per second with the embedded trained weights,
// their GFLOP/s, and the machine's sgemm GFLOP/s through the same BLAS with
// the same number of threads, measured in the same run.
//
//   hand_detection_bench [--threads=N] [benchmark flags]
//
// N (default 4) is the runtime's thread count, used by both the networks and
// the sgemm reference (a 1024³ product split over the runtime's pool, one
// single-threaded BLAS call per part, as the networks' 1 × 1 convolutions are).

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 4;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[i] + 10)));
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!hd::runtime::set_runtime_config({threads})) return 1;
  std::printf("runtime threads: %u\n", threads);
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
