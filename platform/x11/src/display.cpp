#include "platform_x11/display.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace kx::platform::x11 {

void forget_logged_display(Display* dpy);  // error_trap.cpp

void DisplayCloser::operator()(Display* d) const {
  if (!d) return;
  forget_logged_display(d);
  XCloseDisplay(d);
}

DisplayPtr open_display() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  return DisplayPtr(XOpenDisplay(name));
}

std::string no_display_text(std::string_view purpose) {
  const char* name = std::getenv("DISPLAY");
  const std::string tail = purpose.empty() ? std::string() : fmt::format(" {}", purpose);
  if (!name || !*name) return fmt::format("no X display{} ($DISPLAY is not set)", tail);
  return fmt::format("cannot open the X display {}{}", name, tail);
}

std::optional<std::pair<int, int>> pointer_position(Display* dpy) {
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned state = 0;
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &state)) return std::nullopt;
  return std::pair{x, y};
}

}  // namespace kx::platform::x11
