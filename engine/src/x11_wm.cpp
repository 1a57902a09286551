// EWMH window states and X cursors: the parts of the window back end that
// GLFW 3.3 leaves out on X11.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <vector>

#include "x11_wm.hpp"

namespace kx::engine {

namespace {


bool wm_running(Display* dpy) {
  const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format,
                                        &count, &after, &data) == Success &&
                     count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

bool is_mapped(Display* dpy, ::Window w) {
  XWindowAttributes attrs{};
  return XGetWindowAttributes(dpy, w, &attrs) != 0 && attrs.map_state != IsUnmapped;
}

// Adds or removes one `_NET_WM_STATE` atom: a request to the window manager
// when one manages the mapped window, otherwise the property itself.
}  // namespace

void x11_set_wm_state(GLFWwindow* window, const char* state_name, bool enable) {
  Display* dpy = glfwGetX11Display();
  const ::Window w = glfwGetX11Window(window);
  const Atom wm_state = XInternAtom(dpy, "_NET_WM_STATE", False);
  const Atom state = XInternAtom(dpy, state_name, False);
  if (wm_running(dpy) && is_mapped(dpy, w)) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = wm_state;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = enable ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    ev.xclient.data.l[1] = static_cast<long>(state);
    ev.xclient.data.l[3] = 1;  // source: application
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
  } else {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Atom> states;
    if (XGetWindowProperty(dpy, w, wm_state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 32) {
      const Atom* atoms = reinterpret_cast<const Atom*>(data);
      states.assign(atoms, atoms + count);
    }
    if (data != nullptr) XFree(data);
    states.erase(std::remove(states.begin(), states.end(), state), states.end());
    if (enable) states.push_back(state);
    XChangeProperty(dpy, w, wm_state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
  }
  XFlush(dpy);
}


unsigned long x11_window_id(GLFWwindow* window) { return window != nullptr ? glfwGetX11Window(window) : 0; }

void x11_show_move_cursor(GLFWwindow* window) {
  Display* dpy = glfwGetX11Display();
  // One cursor for the process; the server frees it when the display closes.
  static ::Cursor move = XCreateFontCursor(dpy, XC_fleur);
  XDefineCursor(dpy, glfwGetX11Window(window), move);
  XFlush(dpy);
}

void x11_warp_pointer(GLFWwindow* window, int x, int y) {
  Display* dpy = glfwGetX11Display();
  XWarpPointer(dpy, None, glfwGetX11Window(window), 0, 0, 0, 0, x, y);
  XFlush(dpy);
}

std::vector<X11ClientMonitor> x11_client_monitors() {
  std::vector<X11ClientMonitor> out;
  Display* dpy = glfwGetX11Display();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (dpy == nullptr || !XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor) ||
      (major == 1 && minor < 5)) {
    return out;
  }
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &count);
  if (monitors == nullptr) return out;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (m.automatic || m.width <= 0 || m.height <= 0) continue;
    X11ClientMonitor c;
    if (char* name = XGetAtomName(dpy, m.name)) {
      c.name = name;
      XFree(name);
    }
    c.x = m.x;
    c.y = m.y;
    c.width = m.width;
    c.height = m.height;
    out.push_back(std::move(c));
  }
  XRRFreeMonitors(monitors);
  return out;
}

}  // namespace kx::engine
