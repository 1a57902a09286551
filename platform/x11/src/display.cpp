#include "platform_x11/display.hpp"

#include <cstdlib>
#include <shared_mutex>

#include <fmt/format.h>

namespace kx::platform::x11 {

void forget_logged_display(Display* dpy);  // error_trap.cpp

namespace {
// Exclusive while a thread holds the server, shared while one connects.
// Never destroyed: a thread left running at exit may still connect.
std::shared_mutex& grab_mutex() {
  static auto* mutex = new std::shared_mutex;
  return *mutex;
}
// This thread holds a grab (it may connect while it does).
thread_local bool holds_grab = false;
}  // namespace

void DisplayCloser::operator()(Display* d) const {
  if (!d) return;
  forget_logged_display(d);
  XCloseDisplay(d);
}

DisplayPtr open_display() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  if (holds_grab) return DisplayPtr(XOpenDisplay(name));
  std::shared_lock lock(grab_mutex());
  return DisplayPtr(XOpenDisplay(name));
}

ServerGrab::ServerGrab(Display* dpy) : dpy_(dpy) {
  grab_mutex().lock();
  holds_grab = true;
  XGrabServer(dpy_);
}

ServerGrab::~ServerGrab() {
  XUngrabServer(dpy_);
  XFlush(dpy_);
  holds_grab = false;
  grab_mutex().unlock();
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
