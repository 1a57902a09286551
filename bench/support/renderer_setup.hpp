#pragma once
// What the benchmarks of the real `tarvel` binary need besides
// bench_support.hpp: the folders the renderer keeps its settings and socket
// in, and a window to show on a screen.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "common_qor/rendering_window.hpp"

namespace kx::bench {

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
inline common_qor::RenderingWindow picked_window(const std::string& title, std::int32_t x, std::int32_t y,
                                                 std::uint32_t width, std::uint32_t height) {
  common_qor::RenderingWindow w;
  w.name = w.friendly_name = title;
  w.x = x;
  w.y = y;
  w.width = width;
  w.height = height;
  w.window_type = common_qor::rendering_window_type::PickedTarget{true};
  return w;
}

}  // namespace kx::bench
