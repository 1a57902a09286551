#pragma once
// What the hand gestures do to the desktop: clicks, wheel turns and cursor
// moves through input simulation, and the cursor position and displays they
// look at.
//
// `HandGestureDesktop` is a resource: the renderer uses the X server
// (XTest for input, the pointer query, RandR for the displays); tests insert
// one with a recording input sink and scripted positions before the gesture
// plugin is added. A failed simulation prints "Error: SimulateError" on
// standard output and the gesture goes on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>

#include "common_qor/rendering_window.hpp"
#include "platform/input_sim.hpp"

namespace tarvel::plugins {

struct HandGestureDesktop {
  /// Where simulated input goes; empty: XTest on $DISPLAY, connected on
  /// first use.
  std::shared_ptr<kx::platform::InputSim> input;
  /// The OS cursor position in desktop pixels; none when the OS does not
  /// give it.
  std::function<std::optional<glm::dvec2>()> cursor_position;
  /// The id of the OS display that contains a desktop point.
  kx::common_qor::DisplayIdAtPoint display_id_at_point;
  /// The OS displays, as display rendering windows.
  std::function<std::vector<kx::common_qor::RenderingWindow>()> displays;

  /// The X server named by $DISPLAY.
  static HandGestureDesktop system();
};

/// Press, then release, of the left button at the cursor.
void simulate_left_click(HandGestureDesktop& desktop);
/// Wheel notches, horizontal then vertical; nothing when both are 0. A
/// positive vertical count turns away from the user (scrolls up).
void simulate_wheel(HandGestureDesktop& desktop, std::int64_t horizontal, std::int64_t vertical);
/// The OS cursor position, if the OS gives it.
std::optional<glm::dvec2> cursor_position(HandGestureDesktop& desktop);

/// Moves the OS cursor to `point` (pixels within the window or display) of
/// a rendering window: a picked window from its desktop corner; a display
/// (or picked display) from the OS display with the window's `id`, logging
/// "Screen Hit: x: …, y: …", or "Monitor not found: <id>" and no move when
/// no display has that id.
void move_cursor_to_display_point(HandGestureDesktop& desktop, const kx::common_qor::RenderingWindow& window,
                                  glm::vec2 point);

/// Whether the desktop point (x, y) lies in what the rendering window
/// shows: inside a picked target's rectangle (left and top inclusive), or on
/// the OS display that has the window's `id`.
bool contains_screen_point(const kx::common_qor::RenderingWindow& window, double x, double y,
                           const kx::common_qor::DisplayIdAtPoint& display_id_at_point);

}  // namespace tarvel::plugins
