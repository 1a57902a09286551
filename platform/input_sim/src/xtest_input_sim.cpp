#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fmt/format.h>

#include "platform/input_sim.hpp"
#include "platform_x11/display.hpp"
#include "platform_x11/error_trap.hpp"

namespace kx::platform {

using x11::ErrorTrap;

tl::expected<void, std::string> InputSim::move_mouse_to(int, int) {
  return tl::unexpected(std::string("this input simulation cannot place the pointer"));
}
tl::expected<void, std::string> InputSim::key(std::uint8_t, bool) {
  return tl::unexpected(std::string("this input simulation has no keyboard"));
}
tl::expected<void, std::string> InputSim::button(std::uint32_t, bool) {
  return tl::unexpected(std::string("this input simulation has no buttons"));
}
std::optional<DesktopSize> InputSim::desktop_size() { return std::nullopt; }
std::optional<std::pair<int, int>> InputSim::pointer_position() { return std::nullopt; }

tl::expected<std::unique_ptr<XTestInputSim>, std::string> XTestInputSim::create() {
  x11::DisplayPtr display = x11::open_display();
  if (!display) return tl::unexpected(x11::no_display_text());
  Display* dpy = display.get();
  x11::log_unwatched_errors(dpy);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor))
    return tl::unexpected(std::string("the X server has no XTest extension"));
  // The root window reports its size changes, so the size need not be asked
  // for on every move.
  XSelectInput(dpy, DefaultRootWindow(dpy), StructureNotifyMask);
  XFlush(dpy);
  return std::unique_ptr<XTestInputSim>(new XTestInputSim(display.release()));
}

XTestInputSim::~XTestInputSim() { x11::DisplayCloser{}(static_cast<Display*>(display_)); }

tl::expected<void, std::string> XTestInputSim::move_mouse_relative(int dx, int dy) {
  std::lock_guard lock(mutex_);
  auto* display = static_cast<Display*>(display_);
  if (!XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime))
    return tl::unexpected(std::string("XTest refused the motion"));
  XFlush(display);
  return {};
}

tl::expected<void, std::string> XTestInputSim::move_mouse_to(int x, int y) {
  std::lock_guard lock(mutex_);
  auto* display = static_cast<Display*>(display_);
  ErrorTrap trap(display);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);  // -1: the screen the pointer is on
  if (auto err = trap.check("moving the pointer")) {
    desktop_.reset();  // perhaps the desktop changed: read it again
    return tl::unexpected(*err);
  }
  return {};
}

tl::expected<void, std::string> XTestInputSim::key(std::uint8_t keycode, bool press) {
  std::lock_guard lock(mutex_);
  auto* display = static_cast<Display*>(display_);
  int min_keycode = 0, max_keycode = 0;
  XDisplayKeycodes(display, &min_keycode, &max_keycode);
  if (keycode < min_keycode || keycode > max_keycode)
    return tl::unexpected(fmt::format("keycode {} is outside the server's range {}..{}", keycode, min_keycode,
                                      max_keycode));
  ErrorTrap trap(display);
  XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
  if (auto err = trap.check("injecting a key")) return tl::unexpected(*err);
  return {};
}

tl::expected<void, std::string> XTestInputSim::button(std::uint32_t button, bool press) {
  std::lock_guard lock(mutex_);
  auto* display = static_cast<Display*>(display_);
  if (button == 0 || button > 255) return tl::unexpected(fmt::format("there is no pointer button {}", button));
  ErrorTrap trap(display);
  XTestFakeButtonEvent(display, button, press ? True : False, CurrentTime);
  if (auto err = trap.check("injecting a button")) return tl::unexpected(*err);
  return {};
}

std::optional<DesktopSize> XTestInputSim::desktop_size() {
  std::lock_guard lock(mutex_);
  auto* display = static_cast<Display*>(display_);
  const Window root = DefaultRootWindow(display);
  // The screen may have grown or shrunk since the size was read: the root
  // window's ConfigureNotify says so. Taking what has arrived makes no round
  // trip; changes made before request `since` are older than the size held.
  auto take_changes = [&](unsigned long since) {
    XEvent ev;
    while (XCheckWindowEvent(display, root, StructureNotifyMask, &ev))
      if (ev.type == ConfigureNotify && ev.xany.serial >= since)
        desktop_ = DesktopSize{static_cast<std::uint32_t>(ev.xconfigure.width),
                               static_cast<std::uint32_t>(ev.xconfigure.height)};
  };
  take_changes(0);
  if (desktop_) return desktop_;
  Window root_return;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  const unsigned long asked = NextRequest(display);
  ErrorTrap trap(display);
  if (!XGetGeometry(display, root, &root_return, &x, &y, &w, &h, &border, &depth) || trap.sync() != 0)
    return std::nullopt;
  desktop_ = DesktopSize{w, h};
  take_changes(asked);
  return desktop_;
}

std::optional<std::pair<int, int>> XTestInputSim::pointer_position() {
  std::lock_guard lock(mutex_);
  // Asked on the connection that moved it: the server has handled the move
  // when it answers.
  return x11::pointer_position(static_cast<Display*>(display_));
}

}  // namespace kx::platform
