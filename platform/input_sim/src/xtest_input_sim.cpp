#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/input_sim.hpp"

namespace kx::platform {

tl::expected<std::unique_ptr<XTestInputSim>, std::string> XTestInputSim::create() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return tl::unexpected(std::string("cannot open the X display"));
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return tl::unexpected(std::string("the X server has no XTest extension"));
  }
  return std::unique_ptr<XTestInputSim>(new XTestInputSim(display));
}

XTestInputSim::~XTestInputSim() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

tl::expected<void, std::string> XTestInputSim::move_mouse_relative(int dx, int dy) {
  std::lock_guard lock(mutex_);
  auto* display = static_cast<Display*>(display_);
  if (!XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime))
    return tl::unexpected(std::string("XTest refused the motion"));
  XFlush(display);
  return {};
}

}  // namespace kx::platform
