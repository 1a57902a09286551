#pragma once
// `RenderingWindow`: one thing the user can show as a screen in space, a
// monitor of the PC (physical or virtual display) or a target picked through
// the capture picker (a window or a whole display), with its place on the
// desktop and the user's capture choices.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/describe.hpp"

namespace kx::common_qor {

/// Capture resolution: a picture height, or the captured source's own size.
enum class Resolution { R480p, R720p, R1080p, R1440p, R2160p, R4320p, Captured };
KX_ENUM(Resolution, R480p, R720p, R1080p, R1440p, R2160p, R4320p, Captured)

/// Capture frame rate.
enum class Fps { F30, F60, F75, F90, F120 };
KX_ENUM(Fps, F30, F60, F75, F90, F120)

/// Frames per second of an `Fps` value.
constexpr std::uint32_t value(Fps fps) {
  switch (fps) {
    case Fps::F30: return 30;
    case Fps::F60: return 60;
    case Fps::F75: return 75;
    case Fps::F90: return 90;
    case Fps::F120: return 120;
  }
  return 60;
}

namespace rendering_window_type {
/// A monitor of the PC: rotation in degrees, refresh rate in Hz.
struct Display {
  float rotation = 0;
  float refresh_rate = 0;
  bool is_primary = false;
  bool operator==(const Display&) const = default;
};
KX_VARIANT_STRUCT(Display, KX_FIELD(rotation), KX_FIELD(refresh_rate), KX_FIELD(is_primary))
/// A target picked through the capture picker: a window or a whole display.
struct PickedTarget {
  bool is_window = false;
  bool operator==(const PickedTarget&) const = default;
};
KX_VARIANT_STRUCT(PickedTarget, KX_FIELD(is_window))
using RenderingWindowType = std::variant<Display, PickedTarget>;
KX_VARIANT_ENUM(RenderingWindowType)
}  // namespace rendering_window_type
using rendering_window_type::RenderingWindowType;

/// The user's choices for one window.
struct RenderingWindowProperties {
  bool enabled = true;
  Resolution capture_resolution = Resolution::R1080p;
  Fps capture_fps = Fps::F60;
  bool operator==(const RenderingWindowProperties&) const = default;
};
KX_RECORD(RenderingWindowProperties, KX_FIELD(enabled), KX_FIELD(capture_resolution), KX_FIELD(capture_fps))

/// Gives the id of the operating-system display that contains a desktop
/// point, or none when no display does or the lookup fails.
using DisplayIdAtPoint = std::function<std::optional<std::uint32_t>(std::int32_t x, std::int32_t y)>;

/// Equality compares all ten fields; where the renderer asks whether two
/// windows are the same window it compares `id` alone.
struct RenderingWindow {
  std::uint32_t id = 0;
  std::string name;
  std::string friendly_name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale_factor = 1.0;
  RenderingWindowType window_type;
  RenderingWindowProperties properties;

  bool operator==(const RenderingWindow&) const = default;

  /// True when the display that contains the desktop point (x, y) is the
  /// display this window stands for; every lookup failure is false.
  bool is_display_at_point(std::int32_t px, std::int32_t py, const DisplayIdAtPoint& display_id_at_point) const;
};
KX_RECORD(RenderingWindow, KX_FIELD(id), KX_FIELD(name), KX_FIELD(friendly_name), KX_FIELD(x), KX_FIELD(y),
          KX_FIELD(width), KX_FIELD(height), KX_FIELD(scale_factor), KX_FIELD(window_type), KX_FIELD(properties))

}  // namespace kx::common_qor
