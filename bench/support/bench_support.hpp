#pragma once
// What the benchmark programs share: the load average they ran under (every
// program of bench/ prints it when it ends, see load_average.cpp), the CPU
// time of another process or thread, and memcpy references measured as the
// figures they are compared with are: by turns with them, from buffers
// larger than the last-level cache. What the benchmarks of the `tarvel`
// binary share besides is in renderer_setup.hpp.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kx::bench {

/// "1.23 2.34 3.45" (1, 5 and 15 minutes), or "unknown".
std::string load_average_text();

/// utime + stime in seconds from a stat file of /proc: /proc/<pid>/stat or
/// /proc/<pid>/task/<tid>/stat (0 when it cannot be read).
double cpu_seconds(const std::string& stat_path);
/// The CPU time of process `pid` so far (0 when it cannot be read).
double cpu_seconds(pid_t pid);

/// Size of the largest CPU cache (sysfs), or 64 MB when the system does not
/// tell.
std::size_t last_level_cache_bytes();

/// Frames of `bytes` each, enough of them (at least `min_count`) that they
/// exceed the last-level cache together, every byte written: going through
/// them in turn reads from memory, not from the cache.
std::vector<std::vector<std::uint8_t>> frames_beyond_cache(std::size_t bytes, std::size_t min_count = 2);

double median(std::vector<double> values);

/// Runs every measurement by turns, `rounds` times, so that all of them see
/// the same machine; the median of each one's results, in their order.
std::vector<double> interleaved_medians(int rounds, const std::vector<std::function<double()>>& measurements);

/// Copies `count` frames of `frames`, in turn from `next` on (which it
/// advances), into `to` (a frame's size); seconds taken.
double memcpy_seconds(const std::vector<std::vector<std::uint8_t>>& frames, std::vector<std::uint8_t>& to, int count,
                      std::size_t& next);

}  // namespace kx::bench
