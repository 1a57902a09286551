#include "bench_support.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

namespace kx::bench {

std::string load_average_text() {
  double load[3] = {};
  if (getloadavg(load, 3) != 3) return "unknown";
  return fmt::format("{:.2f} {:.2f} {:.2f}", load[0], load[1], load[2]);
}

double cpu_seconds(const std::string& stat_path) {
  std::ifstream in(stat_path);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name in parentheses may hold spaces; the fields follow it.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0.0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpu_seconds(pid_t pid) { return cpu_seconds(fmt::format("/proc/{}/stat", pid)); }

std::size_t last_level_cache_bytes() {
  std::size_t largest = 0;
  for (int index = 0;; ++index) {
    std::ifstream in(fmt::format("/sys/devices/system/cpu/cpu0/cache/index{}/size", index));
    if (!in) break;
    std::string size;
    in >> size;
    std::size_t value = std::strtoull(size.c_str(), nullptr, 10);
    if (!size.empty() && size.back() == 'K') value <<= 10;
    if (!size.empty() && size.back() == 'M') value <<= 20;
    largest = std::max(largest, value);
  }
  return largest > 0 ? largest : std::size_t{64} << 20;
}

std::vector<std::vector<std::uint8_t>> frames_beyond_cache(std::size_t bytes, std::size_t min_count) {
  const std::size_t count = std::max(min_count, last_level_cache_bytes() * 5 / 4 / std::max<std::size_t>(bytes, 1) + 1);
  std::vector<std::vector<std::uint8_t>> frames(count);
  for (std::size_t f = 0; f < count; ++f) {
    frames[f].resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) frames[f][i] = static_cast<std::uint8_t>(i * 7 + f);
  }
  return frames;
}

double memcpy_seconds(const std::vector<std::vector<std::uint8_t>>& frames, std::vector<std::uint8_t>& to, int count,
                      std::size_t& next) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const auto& from = frames[next++ % frames.size()];
    std::memcpy(to.data(), from.data(), std::min(from.size(), to.size()));
    asm volatile("" : : "r"(to.data()) : "memory");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::vector<double> interleaved_medians(int rounds, const std::vector<std::function<double()>>& measurements) {
  std::vector<std::vector<double>> results(measurements.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < measurements.size(); ++i) results[i].push_back(measurements[i]());
  }
  std::vector<double> medians;
  for (auto& r : results) medians.push_back(median(std::move(r)));
  return medians;
}

}  // namespace kx::bench
