#include "common_qor/monitor_handler.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "base/debug.hpp"

namespace kx::common_qor {
namespace {

void print_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string disp_change(int code) { return fmt::format("DISP_CHANGE({})", code); }

}  // namespace

void kx_debug(kx::Tag<DisplayPosition>, kx::DebugWriter& w, const DisplayPosition& p) {
  w.raw(fmt::format("({}, {})", p.x, p.y));
}

RenderingWindow rendering_window_of(const platform::MonitorInfo& monitor) {
  RenderingWindow w;
  w.id = monitor.id;
  w.name = monitor.name;
  w.friendly_name = monitor.friendly_name.empty() ? fmt::format("Unknown Display {}", monitor.id) : monitor.friendly_name;
  w.x = monitor.x;
  w.y = monitor.y;
  w.width = monitor.width;
  w.height = monitor.height;
  w.scale_factor = static_cast<double>(static_cast<float>(monitor.scale_factor));
  w.window_type = rendering_window_type::Display{monitor.rotation, monitor.refresh_rate, monitor.is_primary};
  w.properties = RenderingWindowProperties{true, Resolution::R1080p, Fps::F60};
  return w;
}

CommonMonitorHandler::CommonMonitorHandler()
    : CommonMonitorHandler(std::make_shared<platform::RandrMonitors>(), std::make_shared<platform::RandrDisplayConfig>()) {}

CommonMonitorHandler::CommonMonitorHandler(std::shared_ptr<platform::MonitorSource> monitors,
                                           std::shared_ptr<platform::DisplayConfig> display_config)
    : monitors_(std::move(monitors)), display_config_(std::move(display_config)) {}

std::vector<RenderingWindow> CommonMonitorHandler::get_rendering_windows() const {
  std::vector<RenderingWindow> out;
  for (const auto& m : monitors_->list()) out.push_back(rendering_window_of(m));
  return out;
}

std::optional<RenderingWindow> CommonMonitorHandler::get_rendering_window(std::uint32_t index) const {
  const auto monitors = monitors_->list();
  if (index >= monitors.size()) return std::nullopt;
  return rendering_window_of(monitors[index]);
}

std::optional<std::uint32_t> CommonMonitorHandler::display_id_at_point(std::int32_t x, std::int32_t y) const {
  for (const auto& m : monitors_->list()) {
    if (x >= m.x && y >= m.y && std::int64_t{x} < std::int64_t{m.x} + m.width &&
        std::int64_t{y} < std::int64_t{m.y} + m.height)
      return m.id;
  }
  return std::nullopt;
}

bool CommonMonitorHandler::set_display_positions(const DisplayPositions& positions,
                                                 const std::optional<DisplayFinder>& keep) const {
  std::vector<platform::DisplayDevice> attached;
  const auto devices = display_config_->devices();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!devices[i].attached) continue;
    print_line(fmt::format("{}: {} - {}", i, devices[i].name, devices[i].description));
    attached.push_back(devices[i]);
  }
  print_line(fmt::format("Found {} active display devices", attached.size()));
  print_line("Requested display positions: " + kx::debug(positions));

  bool success = true;
  for (const auto& device : attached) {
    print_line(fmt::format("Device Name: '{}'", device.name));
    if (device.name.empty()) continue;
    for (const auto& [finder, position] : positions) {
      if (finder.name != device.name) continue;
      if (!display_config_->current_settings(device.name)) {
        print_line("Failed to get current settings for display " + device.name);
        success = false;
        continue;
      }
      const int result = display_config_->store_position(device.name, position.x, position.y);
      if (result < 0) {
        print_line(fmt::format("Failed to set position for display {}: {}", device.name, disp_change(result)));
        success = false;
      } else {
        print_line(fmt::format("Successfully set position for display {} to ({}, {})", device.name, position.x,
                               position.y));
      }
    }
  }
  if (!success) return false;  // what was stored stays stored, unapplied
  if (keep) display_config_->keep_in_place(keep->name);
  const int applied = display_config_->apply();
  if (applied < 0) {
    print_line("Failed to apply display changes: " + disp_change(applied));
    return false;
  }
  print_line("Successfully applied all display position changes");
  return true;
}

}  // namespace kx::common_qor
