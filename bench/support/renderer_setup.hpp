#pragma once
// What the benchmarks of the real `tarvel` binary share: the load average
// they ran under, a process's (or thread's) CPU time, the folders the
// renderer keeps its settings and socket in, and a window to show on a
// screen.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "common_qor/rendering_window.hpp"

namespace tarvel::bench {

/// The 1-minute load average, as /proc/loadavg gives it.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

/// utime + stime in seconds from a stat file: /proc/<pid>/stat or
/// /proc/<pid>/task/<tid>/stat (0 when it cannot be read).
inline double cpu_seconds(const std::string& stat_path) {
  std::ifstream in(stat_path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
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

inline double cpu_seconds(pid_t pid) { return cpu_seconds("/proc/" + std::to_string(pid) + "/stat"); }

/// Makes a private storage and runtime folder below `root` and returns the
/// environment that points the renderer at them, with `log` as its log
/// filter.
inline std::map<std::string, std::string> renderer_environment(const std::filesystem::path& root,
                                                              const std::string& log) {
  std::filesystem::create_directories(root / "cfg" / "kelmo_xr" / "storage");
  std::filesystem::create_directories(root / "run");
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  return {{"XDG_CONFIG_HOME", (root / "cfg").string()},
          {"XDG_RUNTIME_DIR", (root / "run").string()},
          {"KELMOXR_LOG", log}};
}

/// The desktop window titled `title` at (x, y), as a screen's rendering
/// window (a picked window: its capture sees only its own damage).
inline kx::common_qor::RenderingWindow picked_window(const std::string& title, std::int32_t x, std::int32_t y,
                                                     std::uint32_t width, std::uint32_t height) {
  kx::common_qor::RenderingWindow w;
  w.name = w.friendly_name = title;
  w.x = x;
  w.y = y;
  w.width = width;
  w.height = height;
  w.window_type = kx::common_qor::rendering_window_type::PickedTarget{true};
  return w;
}

}  // namespace tarvel::bench
