#include "plugins/system_info.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <vector>

namespace tarvel::plugins {

namespace {

// /proc files report a size of 0, so they are read to the end.
std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> to_u64(std::string_view s) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string_view first_line(std::string_view s) { return s.substr(0, s.find('\n')); }

}  // namespace

std::optional<ProcSnapshot> read_proc_snapshot() {
  ProcSnapshot snap;
  auto stat = read_file("/proc/stat");
  auto meminfo = read_file("/proc/meminfo");
  auto self_stat = read_file("/proc/self/stat");
  auto self_statm = read_file("/proc/self/statm");
  if (!stat || !meminfo || !self_stat || !self_statm) return std::nullopt;
  snap.stat = std::move(*stat);
  snap.meminfo = std::move(*meminfo);
  snap.self_stat = std::move(*self_stat);
  snap.self_statm = std::move(*self_statm);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) snap.page_size = static_cast<std::uint64_t>(page);
  return snap;
}

std::optional<CpuTicks> parse_cpu_ticks(std::string_view proc_stat) {
  const auto w = words(first_line(proc_stat));
  if (w.size() < 9 || w[0] != "cpu") return std::nullopt;
  std::uint64_t fields[8];
  for (std::size_t i = 0; i < 8; ++i) {
    auto v = to_u64(w[i + 1]);
    if (!v) return std::nullopt;
    fields[i] = *v;
  }
  CpuTicks t;
  for (auto f : fields) t.total += f;
  t.idle = fields[3] + fields[4];
  return t;
}

std::optional<MemInfo> parse_meminfo(std::string_view meminfo) {
  std::optional<std::uint64_t> total, available;
  std::size_t pos = 0;
  while (pos < meminfo.size()) {
    std::size_t end = meminfo.find('\n', pos);
    if (end == std::string_view::npos) end = meminfo.size();
    const std::string_view line = meminfo.substr(pos, end - pos);
    pos = end + 1;
    const auto w = words(line);
    if (w.size() < 2) continue;
    if (w[0] == "MemTotal:") total = to_u64(w[1]);
    if (w[0] == "MemAvailable:") available = to_u64(w[1]);
  }
  if (!total || !available || *total == 0) return std::nullopt;
  return MemInfo{*total, *available};
}

std::optional<std::uint64_t> parse_process_ticks(std::string_view self_stat) {
  const std::size_t close = self_stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After the command name: field 3 (state) is word 0, so utime (14) is
  // word 11 and stime (15) word 12.
  const auto w = words(first_line(self_stat.substr(close + 1)));
  if (w.size() < 13) return std::nullopt;
  const auto utime = to_u64(w[11]);
  const auto stime = to_u64(w[12]);
  if (!utime || !stime) return std::nullopt;
  return *utime + *stime;
}

std::optional<std::uint64_t> parse_resident_pages(std::string_view self_statm) {
  const auto w = words(first_line(self_statm));
  if (w.size() < 2) return std::nullopt;
  return to_u64(w[1]);
}

SystemUsage SystemUsageMeter::sample(const ProcSnapshot& snapshot) {
  SystemUsage out;
  if (const auto mem = parse_meminfo(snapshot.meminfo); mem && mem->available_kib <= mem->total_kib) {
    out.system_mem_percent =
        100.0 * static_cast<double>(mem->total_kib - mem->available_kib) / static_cast<double>(mem->total_kib);
  }
  if (const auto pages = parse_resident_pages(snapshot.self_statm)) {
    out.process_mem_mib = static_cast<double>(*pages) * static_cast<double>(snapshot.page_size) / (1024.0 * 1024.0);
  }
  const auto cpu = parse_cpu_ticks(snapshot.stat);
  const auto process = parse_process_ticks(snapshot.self_stat);
  if (cpu && last_cpu_ && cpu->total > last_cpu_->total && cpu->idle >= last_cpu_->idle) {
    const double passed = static_cast<double>(cpu->total - last_cpu_->total);
    const std::uint64_t idle = cpu->idle - last_cpu_->idle;
    if (idle <= cpu->total - last_cpu_->total) out.system_cpu_percent = 100.0 * (passed - static_cast<double>(idle)) / passed;
    if (process && last_process_ && *process >= *last_process_) {
      const double used = static_cast<double>(*process - *last_process_);
      out.process_cpu_percent = std::min(100.0, 100.0 * used / passed);
    }
  }
  if (cpu) last_cpu_ = cpu;
  if (process) last_process_ = process;
  return out;
}

}  // namespace tarvel::plugins
