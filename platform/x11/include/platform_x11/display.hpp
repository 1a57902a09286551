#pragma once
// An owned connection to the X server.

#include <memory>

#include <X11/Xlib.h>

namespace kx::platform::x11 {

struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

/// A new connection to the server named by $DISPLAY; null when the variable
/// is unset or empty or the server cannot be reached.
DisplayPtr open_display();

}  // namespace kx::platform::x11
