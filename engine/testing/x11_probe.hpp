#pragma once
// Reads windows straight from the X server (lookup by title, geometry,
// window-manager properties, pixels, the pointer) and sends input with
// XTest, through a connection of the test's own or one the test shares:
// the probe of the engine's window tests and of the renderer's end-to-end
// tests.
//
// Plain Xvfb runs no window manager: geometry is what the engine asked for,
// and the EWMH and Motif properties are the ones the engine wrote. A window
// manager would in addition stack an _NET_WM_STATE_ABOVE window over the
// others, drop the frame of an undecorated window, and lay a full-screen
// window over panels; it would also keep those properties itself.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kx::engine::test {

class X11Probe {
 public:
  /// Opens a connection of its own (to $DISPLAY), closed with the probe.
  X11Probe() : dpy_(XOpenDisplay(nullptr)), owned_(true) {}
  /// Works through `shared`, which the test keeps open (a server that
  /// resets when its last client leaves needs one connection throughout).
  explicit X11Probe(::Display* shared) : dpy_(shared), owned_(false) {}
  ~X11Probe() {
    if (owned_ && dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;
  ::Display* display() const { return dpy_; }

  /// A rectangle of the desktop.
  struct Rect {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Rect& r) {
      return os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
    }
  };
  /// Where a window is on the desktop, its size, and whether it shows.
  struct Geometry {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    bool viewable = false;
    friend bool operator==(const Geometry&, const Geometry&) = default;
    Rect rect() const { return {x, y, width, height}; }
  };
  /// All zero when the window cannot be read.
  Geometry geometry(::Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy_, w, &a) == 0) return {};
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return Geometry{x, y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), a.map_state == IsViewable};
  }
  /// The window's rectangle on the desktop.
  Rect bounds(::Window w) { return geometry(w).rect(); }

  std::vector<std::string> wm_states(::Window w) {
    std::vector<std::string> out;
    for (unsigned long atom : property(w, "_NET_WM_STATE", XA_ATOM)) {
      if (char* name = XGetAtomName(dpy_, atom)) {
        out.emplace_back(name);
        XFree(name);
      }
    }
    return out;
  }
  bool has_state(::Window w, const std::string& s) {
    for (const auto& name : wm_states(w)) {
      if (name == s) return true;
    }
    return false;
  }

  /// Whether the Motif hints ask for decorations (true when unset).
  bool decorated(::Window w) {
    const Atom motif = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
    const auto hints = property(w, "_MOTIF_WM_HINTS", motif);
    // flags, functions, decorations, input mode, status
    if (hints.size() < 3 || (hints[0] & 2) == 0) return true;
    return hints[2] != 0;
  }

  /// A viewable top-level window with this title, or 0.
  ::Window find(const std::string& wanted) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      XWindowAttributes a{};
      if (title(children[i]) == wanted && XGetWindowAttributes(dpy_, children[i], &a) != 0 &&
          a.map_state == IsViewable) {
        found = children[i];
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  /// The pixels of a rectangle of the window as 0xRRGGBB, row by row; empty
  /// when it cannot be read.
  std::vector<unsigned long> pixels(::Window w, int x, int y, unsigned width, unsigned height) {
    std::vector<unsigned long> out;
    XImage* img = XGetImage(dpy_, w, x, y, width, height, AllPlanes, ZPixmap);
    if (img == nullptr) return out;
    out.reserve(std::size_t(width) * height);
    for (unsigned row = 0; row < height; ++row) {
      for (unsigned col = 0; col < width; ++col) out.push_back(XGetPixel(img, int(col), int(row)) & 0xFFFFFF);
    }
    XDestroyImage(img);
    return out;
  }
  /// One pixel of the window as 0xRRGGBB.
  std::optional<unsigned long> pixel(::Window w, int x, int y) {
    const auto px = pixels(w, x, y, 1, 1);
    if (px.empty()) return std::nullopt;
    return px[0];
  }

  std::string title(::Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(dpy_, w, &name) != 0 && name != nullptr) out = name;
    if (name != nullptr) XFree(name);
    return out;
  }

  /// Asks the window to close as a window manager's close button does.
  void request_close(::Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

  void move_pointer(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XFlush(dpy_);
  }
  void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down ? True : False, CurrentTime);
    XFlush(dpy_);
  }
  void button(unsigned b, bool down) {
    XTestFakeButtonEvent(dpy_, b, down ? True : False, CurrentTime);
    XFlush(dpy_);
  }
  void focus(::Window w) {
    XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
    XFlush(dpy_);
  }
  /// The window with the keyboard focus (0: none).
  ::Window input_focus() {
    ::Window w = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &w, &revert);
    return w;
  }
  /// The pointer relative to `w`.
  std::pair<int, int> pointer_in(::Window w) {
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, w, &root, &child, &rx, &ry, &x, &y, &mask);
    return {x, y};
  }
  /// The pointer on the desktop.
  std::pair<int, int> pointer() { return pointer_in(DefaultRootWindow(dpy_)); }

 private:
  std::vector<unsigned long> property(::Window w, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    const Atom prop = XInternAtom(dpy_, name, False);
    if (XGetWindowProperty(dpy_, w, prop, 0, 64, False, type, &actual, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      out.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  ::Display* dpy_;
  bool owned_;
};

}  // namespace kx::engine::test
