#pragma once
// What can be captured (a monitor or a window), what a capture asks for,
// and the size arithmetic of a capture: the covered area and the nominal
// output size. The arithmetic is pure; the listing is in capture_targets.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common_qor/rendering_window.hpp"

namespace kx::capture_targets {

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

/// A rectangle of a target in pixels, origin at its top-left corner.
struct Area {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const Area&) const = default;
};

enum class CaptureTargetKind { Window, Display };

/// A monitor or a window. `id` is what a rendering window carries as its id:
/// the RandR output id of a monitor (the monitor listing's id), the X window
/// id of a window. `handle` is what the capture opens: the same X ids.
struct CaptureTarget {
  CaptureTargetKind kind = CaptureTargetKind::Display;
  std::uint32_t id = 0;
  /// A monitor's output name ("HDMI-1"); a window's title (may be empty).
  std::string title;
  std::uint64_t handle = 0;
  std::optional<Size> size;
  /// Never filled by the listing.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> position;

  bool is_window() const { return kind == CaptureTargetKind::Window; }
  bool operator==(const CaptureTarget&) const = default;
};

/// One capture as its caller asks for it.
struct CaptureRequest {
  /// None: the primary monitor.
  std::optional<CaptureTarget> target;
  /// Frames per second at most; 0: the default rate.
  std::uint32_t frame_rate = 0;
  bool cursor_visible = true;
  /// The OS capture border; there is none on X11, so the value is kept only.
  bool border_visible = false;
  /// Part of the target; it feeds only the size arithmetic.
  std::optional<Area> crop;
  /// The class of the nominal output size.
  common_qor::Resolution output_resolution = common_qor::Resolution::R1080p;
  /// Not used by the capture.
  std::optional<std::vector<CaptureTarget>> excluded_targets;
};

/// The width of a resolution class (480p 640 ... 4320p 7680); none for
/// `Captured`, the native size.
std::optional<std::uint32_t> resolution_class_width(common_qor::Resolution resolution);

/// The part of a target of `target_size` that a capture covers: the whole
/// target, or the request's crop with each number floored and then moved to
/// the next even number (3.7 -> 4, 4.2 -> 4, -3 -> -4).
Area target_area(const CaptureRequest& request, Size target_size);

/// The nominal output size of a capture of `area` in resolution class
/// `resolution`: the class width and the height that keeps the area's
/// aspect, each no larger than the area, rounded down to even numbers;
/// `Captured` gives the area's own size rounded down to even numbers.
Size output_frame_size(common_qor::Resolution resolution, const Area& area);

}  // namespace kx::capture_targets
