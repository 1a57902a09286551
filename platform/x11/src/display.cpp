#include "platform_x11/display.hpp"

#include <cstdlib>

namespace kx::platform::x11 {

DisplayPtr open_display() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  return DisplayPtr(XOpenDisplay(name));
}

}  // namespace kx::platform::x11
