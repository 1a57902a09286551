// Linked into every benchmark program of bench/: when the program ends it
// prints the load average at its start and at its end, since the machine
// may be shared and a figure means little without the load it was
// measured under.

#include <cstdio>
#include <string>
#include <thread>

#include "bench_support.hpp"

namespace {

struct LoadAverageReport {
  std::string at_start = kx::bench::load_average_text();
  ~LoadAverageReport() {
    std::printf("load average (1, 5, 15 min) on %u CPUs: %s at the start, %s at the end\n",
                std::thread::hardware_concurrency(), at_start.c_str(), kx::bench::load_average_text().c_str());
    std::fflush(stdout);
  }
} report;

}  // namespace
