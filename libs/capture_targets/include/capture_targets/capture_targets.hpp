#pragma once
// The monitors and windows that can be captured, read from the platform's
// monitor and window sources each time (no state between calls).

#include <memory>
#include <optional>
#include <vector>

#include "capture_targets/capture_target.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_monitors/windows.hpp"

namespace kx::capture_targets {

class CaptureTargets {
 public:
  CaptureTargets(std::shared_ptr<platform::MonitorSource> monitors, std::shared_ptr<platform::WindowSource> windows);
  /// The X server's monitors (RandR) and windows.
  static CaptureTargets x11();

  /// Every monitor, then every capturable window.
  std::vector<CaptureTarget> list_capture_targets() const;
  /// The monitor that contains the desktop point (0, 0); else the primary
  /// monitor; else the first one; none without monitors.
  std::optional<CaptureTarget> primary_display() const;
  /// A monitor's current mode size, a window's current size; 0 x 0 when it
  /// is gone.
  Size target_size(const CaptureTarget& target) const;
  /// `target_area` of the request's target (the primary monitor when it
  /// names none).
  Area target_area(const CaptureRequest& request) const;
  /// `output_frame_size` of the request's class and area.
  Size output_frame_size(const CaptureRequest& request) const;

 private:
  std::shared_ptr<platform::MonitorSource> monitors_;
  std::shared_ptr<platform::WindowSource> windows_;
};

/// The target of a monitor as the listing gives it.
CaptureTarget display_target(const platform::MonitorInfo& monitor);

}  // namespace kx::capture_targets
