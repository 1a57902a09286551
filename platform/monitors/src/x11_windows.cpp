#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform_monitors/windows.hpp"
#include "platform_x11/display.hpp"
#include "platform_x11/error_trap.hpp"
#include "platform_x11/properties.hpp"

namespace kx::platform {

namespace {
std::vector<Window> candidate_windows(Display* dpy, Window root) {
  Atom client_list = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
  if (auto ids = x11::long_property(dpy, root, client_list, XA_WINDOW))
    return std::vector<Window>(ids->begin(), ids->end());
  std::vector<Window> out;
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, root, &root_ret, &parent, &children, &n)) out.assign(children, children + n);
  if (children) XFree(children);
  return out;
}

/// Normal and dialog windows; a window without a type counts as normal.
bool has_listed_type(Display* dpy, Window w) {
  Atom type_prop = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
  auto types = x11::long_property(dpy, w, type_prop, XA_ATOM);
  if (!types || types->empty()) return true;
  // The first type is the one the window prefers.
  Atom first = static_cast<Atom>(types->front());
  return first == XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_NORMAL", False) ||
         first == XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
}

bool belongs_to(Display* dpy, Window w, pid_t pid) {
  Atom pid_prop = XInternAtom(dpy, "_NET_WM_PID", False);
  auto value = x11::long_property(dpy, w, pid_prop, XA_CARDINAL, 1);
  return value && !value->empty() && static_cast<pid_t>(value->front()) == pid;
}
}  // namespace

X11Windows::X11Windows(pid_t own_pid) : own_pid_(own_pid) {}
X11Windows::X11Windows() : own_pid_(getpid()) {}

std::vector<WindowInfo> X11Windows::list() {
  std::vector<WindowInfo> out;
  x11::DisplayPtr dpy = x11::open_display();
  if (!dpy) return out;
  Display* d = dpy.get();
  // A window may go away while it is looked at; its errors are trapped and
  // the window left out.
  x11::ErrorTrap trap(d);
  for (Window w : candidate_windows(d, DefaultRootWindow(d))) {
    trap.clear();
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, w, &attrs) || trap.error()) continue;
    if (attrs.c_class == InputOnly || attrs.override_redirect || attrs.map_state != IsViewable) continue;
    if (!has_listed_type(d, w) || belongs_to(d, w, own_pid_)) continue;
    std::string title = x11::window_title(d, w);
    if (trap.sync()) continue;
    out.push_back(WindowInfo{static_cast<std::uint32_t>(w), std::move(title),
                             static_cast<std::uint32_t>(attrs.width), static_cast<std::uint32_t>(attrs.height)});
  }
  return out;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> X11Windows::size_of(std::uint32_t id) {
  x11::DisplayPtr dpy = x11::open_display();
  if (!dpy || id == 0) return std::nullopt;
  x11::ErrorTrap trap(dpy.get());
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(dpy.get(), id, &attrs) || trap.sync()) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(attrs.width), static_cast<std::uint32_t>(attrs.height)};
}

}  // namespace kx::platform
