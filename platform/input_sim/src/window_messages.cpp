#include "platform/window_messages.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "platform_x11/display.hpp"
#include "platform_x11/error_trap.hpp"
#include "platform_x11/properties.hpp"

namespace kx::platform {
namespace {

using x11::ErrorTrap;

/// A format-32 property of `w` as a list of values; none when absent.
std::optional<std::vector<unsigned long>> long_list(Display* dpy, Window w, const char* name, Atom type) {
  Atom property = XInternAtom(dpy, name, True);
  if (property == None) return std::nullopt;
  return x11::long_property(dpy, w, property, type, 65536);
}

/// The top-level windows, top of the stacking order first.
std::vector<Window> stacking_top_first(Display* dpy) {
  Window root = DefaultRootWindow(dpy);
  std::vector<Window> out;
  if (auto list = long_list(dpy, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
    out.assign(list->rbegin(), list->rend());
    return out;
  }
  if (auto list = long_list(dpy, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
    out.assign(list->rbegin(), list->rend());  // newest first: no stacking order is known
    return out;
  }
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, root, &root_return, &parent, &children, &n) && children) {
    for (unsigned i = n; i-- > 0;) out.push_back(x11::client_window(dpy, children[i]));
    XFree(children);
  }
  return out;
}

XEvent base_event(Display* dpy, Window w, int type) {
  XEvent ev{};
  ev.xany.type = type;
  ev.xany.display = dpy;
  ev.xany.window = w;
  ev.xany.send_event = True;
  return ev;
}

}  // namespace

tl::expected<std::unique_ptr<X11WindowMessenger>, std::string> X11WindowMessenger::create() {
  x11::DisplayPtr display = x11::open_display();
  if (!display) return tl::unexpected(x11::no_display_text());
  x11::log_unwatched_errors(display.get());
  return std::unique_ptr<X11WindowMessenger>(new X11WindowMessenger(display.release()));
}

X11WindowMessenger::~X11WindowMessenger() { x11::DisplayCloser{}(static_cast<Display*>(display_)); }

std::vector<TopLevelWindow> X11WindowMessenger::top_level_windows() {
  std::lock_guard lock(mutex_);
  auto* dpy = static_cast<Display*>(display_);
  std::vector<TopLevelWindow> out;
  ErrorTrap trap(dpy);
  // Whether a request since the last look failed; forgets it.
  auto failed = [&] {
    const bool e = trap.sync() != 0;
    trap.clear();
    return e;
  };
  const std::vector<Window> windows = stacking_top_first(dpy);
  failed();
  for (Window w : windows) {
    // A window may close while it is read: it is left out then.
    TopLevelWindow t;
    t.id = w;
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy, w, &attrs)) {
      failed();
      continue;
    }
    t.visible = attrs.map_state == IsViewable;
    t.title = x11::window_title_bytes(dpy, w);
    XClassHint hint{};
    if (XGetClassHint(dpy, w, &hint)) {
      if (hint.res_name) t.instance_name = hint.res_name;
      if (hint.res_class) t.class_name = hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (!failed()) out.push_back(std::move(t));
  }
  return out;
}

bool X11WindowMessenger::is_window(WindowId id) {
  std::lock_guard lock(mutex_);
  auto* dpy = static_cast<Display*>(display_);
  if (id == 0 || id > 0xFFFFFFFFu) return false;
  ErrorTrap trap(dpy);
  XWindowAttributes attrs{};
  const bool ok = XGetWindowAttributes(dpy, static_cast<Window>(id), &attrs) != 0;
  return trap.sync() == 0 && ok;
}

std::optional<WindowPoint> X11WindowMessenger::origin(WindowId id) {
  std::lock_guard lock(mutex_);
  auto* dpy = static_cast<Display*>(display_);
  ErrorTrap trap(dpy);
  int x = 0, y = 0;
  Window child = 0;
  const bool ok = XTranslateCoordinates(dpy, static_cast<Window>(id), DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  if (trap.sync() != 0 || !ok) return std::nullopt;
  return WindowPoint{x, y};
}

std::optional<WindowPoint> X11WindowMessenger::cursor_position() {
  std::lock_guard lock(mutex_);
  const auto at = x11::pointer_position(static_cast<Display*>(display_));
  if (!at) return std::nullopt;
  return WindowPoint{at->first, at->second};
}

tl::expected<void, std::string> X11WindowMessenger::send_key(WindowId id, std::uint8_t keycode, bool press) {
  std::lock_guard lock(mutex_);
  auto* dpy = static_cast<Display*>(display_);
  XEvent ev = base_event(dpy, static_cast<Window>(id), press ? KeyPress : KeyRelease);
  ev.xkey.root = DefaultRootWindow(dpy);
  ev.xkey.time = CurrentTime;
  ev.xkey.keycode = keycode;
  ev.xkey.same_screen = True;
  ErrorTrap trap(dpy);
  const Status sent = XSendEvent(dpy, ev.xany.window, False, press ? KeyPressMask : KeyReleaseMask, &ev);
  if (auto err = trap.check("sending a key")) return tl::unexpected(*err);
  if (!sent) return tl::unexpected(std::string("the key event could not be sent"));
  return {};
}

tl::expected<void, std::string> X11WindowMessenger::send_button(WindowId id, std::uint32_t button, bool press,
                                                                WindowPoint at) {
  std::lock_guard lock(mutex_);
  auto* dpy = static_cast<Display*>(display_);
  ErrorTrap trap(dpy);
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(dpy, static_cast<Window>(id), DefaultRootWindow(dpy), at.x, at.y, &rx, &ry, &child);
  XEvent ev = base_event(dpy, static_cast<Window>(id), press ? ButtonPress : ButtonRelease);
  ev.xbutton.root = DefaultRootWindow(dpy);
  ev.xbutton.time = CurrentTime;
  ev.xbutton.x = at.x;
  ev.xbutton.y = at.y;
  ev.xbutton.x_root = rx;
  ev.xbutton.y_root = ry;
  ev.xbutton.button = button;
  // A release reports the button as held just before it, as the server does.
  if (!press && button >= 1 && button <= 5) ev.xbutton.state = Button1Mask << (button - 1);
  ev.xbutton.same_screen = True;
  const Status sent = XSendEvent(dpy, ev.xany.window, False, press ? ButtonPressMask : ButtonReleaseMask, &ev);
  if (auto err = trap.check("sending a button")) return tl::unexpected(*err);
  if (!sent) return tl::unexpected(std::string("the button event could not be sent"));
  return {};
}

tl::expected<void, std::string> X11WindowMessenger::send_motion(WindowId id, WindowPoint at) {
  std::lock_guard lock(mutex_);
  auto* dpy = static_cast<Display*>(display_);
  ErrorTrap trap(dpy);
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(dpy, static_cast<Window>(id), DefaultRootWindow(dpy), at.x, at.y, &rx, &ry, &child);
  XEvent ev = base_event(dpy, static_cast<Window>(id), MotionNotify);
  ev.xmotion.root = DefaultRootWindow(dpy);
  ev.xmotion.time = CurrentTime;
  ev.xmotion.x = at.x;
  ev.xmotion.y = at.y;
  ev.xmotion.x_root = rx;
  ev.xmotion.y_root = ry;
  ev.xmotion.is_hint = NotifyNormal;
  ev.xmotion.same_screen = True;
  const Status sent = XSendEvent(dpy, ev.xany.window, False, PointerMotionMask, &ev);
  if (auto err = trap.check("sending a motion")) return tl::unexpected(*err);
  if (!sent) return tl::unexpected(std::string("the motion event could not be sent"));
  return {};
}

tl::expected<void, std::string> X11WindowMessenger::move_to(WindowId id, WindowPoint to) {
  std::lock_guard lock(mutex_);
  auto* dpy = static_cast<Display*>(display_);
  if (id == 0 || id > 0xFFFFFFFFu) return tl::unexpected(std::string("there is no such window"));
  ErrorTrap trap(dpy);
  XMoveWindow(dpy, static_cast<Window>(id), to.x, to.y);
  if (auto err = trap.check("moving a window")) return tl::unexpected(*err);
  return {};
}

}  // namespace kx::platform
