#include "plugins/gesture_desktop.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "base/log.hpp"
#include "base/print_line.hpp"
#include "common_qor/monitor_handler.hpp"
#include "input_events/simulate.hpp"
#include "platform/window_messages.hpp"

namespace tarvel::plugins {
namespace {

namespace ie = kx::input_events;
namespace k = kx::input_events::input_event_kind;
using kx::common_qor::RenderingWindow;

constexpr std::string_view kLogWindows = "tarvel::plugins::rendering_window_manager";

using kx::print_line;

/// Sends one event; a failure is printed and the caller goes on.
void send(HandGestureDesktop& desktop, const ie::InputEventKind& event) {
  auto sent = desktop.input ? ie::simulate(event, *desktop.input) : ie::simulate(event);
  if (!sent) print_line("Error: " + sent.error().to_text());
}

/// Toward zero, saturated at the i32 range, NaN as 0.
std::int32_t saturating_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

HandGestureDesktop HandGestureDesktop::system() {
  HandGestureDesktop desktop;
  // One X connection for the pointer queries, opened on first use (again
  // after a failure).
  auto messenger = std::make_shared<std::unique_ptr<kx::platform::X11WindowMessenger>>();
  desktop.cursor_position = [messenger]() -> std::optional<glm::dvec2> {
    if (!*messenger) {
      auto made = kx::platform::X11WindowMessenger::create();
      if (!made) return std::nullopt;
      *messenger = std::move(*made);
    }
    const auto p = (*messenger)->cursor_position();
    if (!p) return std::nullopt;
    return glm::dvec2(p->x, p->y);
  };
  auto monitors = std::make_shared<kx::common_qor::CommonMonitorHandler>();
  desktop.display_id_at_point = [monitors](std::int32_t x, std::int32_t y) {
    return monitors->display_id_at_point(x, y);
  };
  desktop.displays = [monitors] { return monitors->get_rendering_windows(); };
  return desktop;
}

void simulate_left_click(HandGestureDesktop& desktop) {
  send(desktop, k::ButtonDown{ie::InputButton{kx::input_events::global_mouse_button::Left{}}});
  send(desktop, k::ButtonUp{ie::InputButton{kx::input_events::global_mouse_button::Left{}}});
}

void simulate_wheel(HandGestureDesktop& desktop, std::int64_t horizontal, std::int64_t vertical) {
  if (horizontal == 0 && vertical == 0) return;
  send(desktop, k::WheelScroll{horizontal, vertical});
}

std::optional<glm::dvec2> cursor_position(HandGestureDesktop& desktop) {
  if (!desktop.cursor_position) return std::nullopt;
  return desktop.cursor_position();
}

void move_cursor_to_display_point(HandGestureDesktop& desktop, const RenderingWindow& window, glm::vec2 point) {
  namespace rw = kx::common_qor::rendering_window_type;
  if (const auto* picked = std::get_if<rw::PickedTarget>(&window.window_type); picked && picked->is_window) {
    send(desktop, k::PointerMove{window.x + static_cast<double>(point.x), window.y + static_cast<double>(point.y)});
    return;
  }
  std::optional<RenderingWindow> display;
  if (desktop.displays) {
    for (RenderingWindow& d : desktop.displays()) {
      if (d.id == window.id) {
        display = std::move(d);
        break;
      }
    }
  }
  if (!display) {
    KX_ERROR(kLogWindows, "Monitor not found: {}", window.id);
    return;
  }
  KX_INFO(kLogWindows, "Screen Hit: x: {}, y: {}", point.x, point.y);
  send(desktop, k::PointerMove{display->x + static_cast<double>(point.x), display->y + static_cast<double>(point.y)});
}

bool contains_screen_point(const RenderingWindow& window, double x, double y,
                           const kx::common_qor::DisplayIdAtPoint& display_id_at_point) {
  namespace rw = kx::common_qor::rendering_window_type;
  if (std::holds_alternative<rw::PickedTarget>(window.window_type)) {
    const double x0 = window.x, y0 = window.y;
    return x >= x0 && y >= y0 && x < x0 + window.width && y < y0 + window.height;
  }
  if (!display_id_at_point) return false;
  return window.is_display_at_point(saturating_i32(x), saturating_i32(y), display_id_at_point);
}

}  // namespace tarvel::plugins
