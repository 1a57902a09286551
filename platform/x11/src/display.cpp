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

}  // namespace kx::platform::x11
