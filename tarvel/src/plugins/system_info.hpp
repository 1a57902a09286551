#pragma once
// CPU and memory use of the system and of this process, from Linux's /proc
// files. The parsers take the files' text, so tests feed them fixed text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::plugins {

/// The texts of the /proc files one sample needs.
struct ProcSnapshot {
  std::string stat;        // /proc/stat
  std::string meminfo;     // /proc/meminfo
  std::string self_stat;   // /proc/self/stat
  std::string self_statm;  // /proc/self/statm
  /// Bytes per page (for the resident set in statm).
  std::uint64_t page_size = 4096;
};

/// Reads the four files; empty when one cannot be read.
std::optional<ProcSnapshot> read_proc_snapshot();

/// Clock ticks of all CPUs together since boot, from the "cpu " line of
/// /proc/stat: `total` sums user, nice, system, idle, iowait, irq, softirq
/// and steal; `idle` is idle plus iowait.
struct CpuTicks {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;
};
std::optional<CpuTicks> parse_cpu_ticks(std::string_view proc_stat);

struct MemInfo {
  std::uint64_t total_kib = 0;
  std::uint64_t available_kib = 0;
};
/// MemTotal and MemAvailable of /proc/meminfo.
std::optional<MemInfo> parse_meminfo(std::string_view meminfo);

/// utime + stime of /proc/<pid>/stat (fields 14 and 15, counted after the
/// command name, which may hold blanks and parentheses).
std::optional<std::uint64_t> parse_process_ticks(std::string_view self_stat);

/// The resident pages of /proc/<pid>/statm (its second number).
std::optional<std::uint64_t> parse_resident_pages(std::string_view self_statm);

/// One sample's figures; a figure is empty when its files did not parse or,
/// for the CPU figures, before the second sample.
struct SystemUsage {
  std::optional<double> system_cpu_percent;
  std::optional<double> system_mem_percent;
  std::optional<double> process_cpu_percent;  // of the whole machine
  std::optional<double> process_mem_mib;
};

/// Turns successive snapshots into usage figures; CPU use is the share of
/// the ticks that passed since the previous snapshot.
class SystemUsageMeter {
 public:
  SystemUsage sample(const ProcSnapshot& snapshot);

 private:
  std::optional<CpuTicks> last_cpu_;
  std::optional<std::uint64_t> last_process_;
};

}  // namespace tarvel::plugins
