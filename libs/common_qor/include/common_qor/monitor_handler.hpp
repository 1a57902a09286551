#pragma once
// `CommonMonitorHandler`: the renderer's window onto the desktop's display
// configuration. It lists the monitors as display `RenderingWindow`s, gives
// the monitor at an index or at a desktop point, and moves monitors so that
// their arrangement matches the screens in space. It keeps no state of its
// own: every call asks the system again.
//
// On Linux the monitors and the display devices are the X server's RandR
// outputs and our virtual displays (platform_monitors); tests hand in
// scripted ones.
//
// Thread: no state of its own; any thread may call (positions are moved on
// the engine's main thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/describe.hpp"
#include "common_qor/rendering_window.hpp"
#include "platform_monitors/display_config.hpp"
#include "platform_monitors/monitors.hpp"

namespace kx {
class DebugWriter;
}

namespace kx::common_qor {

/// The key of a requested position: a monitor's id and its device name.
struct DisplayFinder {
  std::uint32_t id = 0;
  std::string name;

  static DisplayFinder from_rendering_window(const RenderingWindow& window) { return {window.id, window.name}; }
  bool operator==(const DisplayFinder&) const = default;
};
KX_RECORD(DisplayFinder, KX_FIELD(id), KX_FIELD(name))

/// A monitor's top-left corner in desktop pixels.
struct DisplayPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const DisplayPosition&) const = default;
};
/// The debug form is "(x, y)".
void kx_debug(kx::Tag<DisplayPosition>, kx::DebugWriter& w, const DisplayPosition& p);

}  // namespace kx::common_qor

template <>
struct std::hash<kx::common_qor::DisplayFinder> {
  std::size_t operator()(const kx::common_qor::DisplayFinder& f) const noexcept {
    return std::hash<std::string>{}(f.name) * 31 + f.id;
  }
};

namespace kx::common_qor {

/// Requested positions; the map has no order.
using DisplayPositions = std::unordered_map<DisplayFinder, DisplayPosition>;

class CommonMonitorHandler {
 public:
  /// The desktop's monitors and display devices.
  CommonMonitorHandler();
  CommonMonitorHandler(std::shared_ptr<platform::MonitorSource> monitors,
                       std::shared_ptr<platform::DisplayConfig> display_config);

  /// Every monitor, in the system's order; empty when the listing fails.
  std::vector<RenderingWindow> get_rendering_windows() const;
  /// The monitor at `index` of a fresh listing; none past the end.
  std::optional<RenderingWindow> get_rendering_window(std::uint32_t index) const;
  /// The id of the monitor that contains the desktop point; none when no
  /// monitor does.
  std::optional<std::uint32_t> display_id_at_point(std::int32_t x, std::int32_t y) const;
  /// Stores the position of every attached display device whose name is
  /// the name of a request (several requests for one device are stored one
  /// after the other), then, when all were stored, applies them at once,
  /// keeping the display `keep` names where it is as far as the desktop's
  /// coordinates allow. True when everything was stored and applied. Prints
  /// its progress on standard output.
  bool set_display_positions(const DisplayPositions& positions,
                             const std::optional<DisplayFinder>& keep = std::nullopt) const;

 private:
  std::shared_ptr<platform::MonitorSource> monitors_;
  std::shared_ptr<platform::DisplayConfig> display_config_;
};

/// The display `RenderingWindow` of a monitor.
RenderingWindow rendering_window_of(const platform::MonitorInfo& monitor);

}  // namespace kx::common_qor
