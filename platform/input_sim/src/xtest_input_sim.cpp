#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fmt/format.h>

#include "platform/input_sim.hpp"
#include "x_connection.hpp"

namespace kx::platform {

using x11_input::XErrorTrap;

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

tl::expected<std::unique_ptr<XTestInputSim>, std::string> XTestInputSim::create() {
  x11_input::DisplayPtr display = x11_input::open_display();
  if (!display) return tl::unexpected(x11_input::no_display_text());
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor))
    return tl::unexpected(std::string("the X server has no XTest extension"));
  return std::unique_ptr<XTestInputSim>(new XTestInputSim(display.release()));
}

XTestInputSim::~XTestInputSim() { x11_input::DisplayCloser{}(static_cast<Display*>(display_)); }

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
  XErrorTrap trap(display);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);  // -1: the screen the pointer is on
  if (auto err = trap.check("moving the pointer"); !err.empty()) return tl::unexpected(err);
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
  XErrorTrap trap(display);
  XTestFakeKeyEvent(display, keycode, press ? True : False, CurrentTime);
  if (auto err = trap.check("injecting a key"); !err.empty()) return tl::unexpected(err);
  return {};
}

tl::expected<void, std::string> XTestInputSim::button(std::uint32_t button, bool press) {
  std::lock_guard lock(mutex_);
  auto* display = static_cast<Display*>(display_);
  if (button == 0 || button > 255) return tl::unexpected(fmt::format("there is no pointer button {}", button));
  XErrorTrap trap(display);
  XTestFakeButtonEvent(display, button, press ? True : False, CurrentTime);
  if (auto err = trap.check("injecting a button"); !err.empty()) return tl::unexpected(err);
  return {};
}

std::optional<DesktopSize> XTestInputSim::desktop_size() {
  std::lock_guard lock(mutex_);
  auto* display = static_cast<Display*>(display_);
  // The root window's size comes from the server: the screen may have grown
  // since the connection opened.
  Window root_return;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  XErrorTrap trap(display);
  if (!XGetGeometry(display, DefaultRootWindow(display), &root_return, &x, &y, &w, &h, &border, &depth) ||
      trap.sync() != 0)
    return std::nullopt;
  return DesktopSize{w, h};
}

}  // namespace kx::platform
