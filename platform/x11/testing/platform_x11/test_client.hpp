#pragma once
// A test's own X client: windows with known properties and colours, drawn
// and waited for by events (never by sleeping).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform_x11/display.hpp"

namespace kx::platform::x11::testing {

class TestClient {
 public:
  TestClient() : dpy_(open_display()) {
    if (!dpy_) throw std::runtime_error("no X display (run under xvfb-run)");
    // Xvfb resets (and refuses connections for a moment) whenever its last
    // client leaves; one connection held for the whole test program keeps
    // it from resetting between tests.
    static DisplayPtr keep_server_up = open_display();
  }
  Display* dpy() const { return dpy_.get(); }
  Window root() const { return DefaultRootWindow(dpy_.get()); }

  struct Options {
    int x = 0, y = 0;
    unsigned width = 64, height = 64;
    std::uint32_t rgb = 0x000000;  // background colour 0xRRGGBB
    bool override_redirect = false;
    bool map = true;
  };

  Window create(const Options& o) {
    XSetWindowAttributes attrs{};
    attrs.background_pixel = o.rgb;  // 24-bit TrueColor: pixel = 0xRRGGBB
    attrs.override_redirect = o.override_redirect ? True : False;
    attrs.event_mask = StructureNotifyMask | ExposureMask;
    Window w = XCreateWindow(dpy(), root(), o.x, o.y, o.width, o.height, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &attrs);
    if (o.map) map(w);
    return w;
  }

  /// Maps and waits until the server has exposed the window.
  void map(Window w) {
    XMapWindow(dpy(), w);
    wait_for(w, Expose);
  }
  void set_title(Window w, const std::string& title) {
    XChangeProperty(dpy(), w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XSync(dpy(), False);
  }
  void set_cardinal(Window w, const char* property, unsigned long value) {
    XChangeProperty(dpy(), w, atom(property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(dpy(), False);
  }
  void set_atoms(Window w, const char* property, const std::vector<const char*>& names) {
    std::vector<unsigned long> atoms;
    for (const char* n : names) atoms.push_back(atom(n));
    XChangeProperty(dpy(), w, atom(property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(dpy(), False);
  }
  void set_windows(Window w, const char* property, const std::vector<Window>& windows) {
    std::vector<unsigned long> ids(windows.begin(), windows.end());
    XChangeProperty(dpy(), w, atom(property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(ids.data()), static_cast<int>(ids.size()));
    XSync(dpy(), False);
  }
  void delete_property(Window w, const char* property) {
    XDeleteProperty(dpy(), w, atom(property));
    XSync(dpy(), False);
  }

  /// Fills a rectangle of a window (or the root) with a colour and waits
  /// until the server has drawn it.
  void fill(Window w, int x, int y, unsigned width, unsigned height, std::uint32_t rgb) {
    GC gc = XCreateGC(dpy(), w, 0, nullptr);
    XSetForeground(dpy(), gc, rgb);
    XFillRectangle(dpy(), w, gc, x, y, width, height);
    XFreeGC(dpy(), gc);
    XSync(dpy(), False);
  }

  /// Resizes and waits for the window's ConfigureNotify with the new size.
  void resize(Window w, unsigned width, unsigned height) {
    XResizeWindow(dpy(), w, width, height);
    XEvent ev;
    for (;;) {
      XWindowEvent(dpy(), w, StructureNotifyMask, &ev);
      if (ev.type == ConfigureNotify && static_cast<unsigned>(ev.xconfigure.width) == width &&
          static_cast<unsigned>(ev.xconfigure.height) == height)
        break;
    }
  }
  void destroy(Window w) {
    XDestroyWindow(dpy(), w);
    XSync(dpy(), False);
  }
  void move_pointer(int x, int y) {
    XWarpPointer(dpy(), None, root(), 0, 0, 0, 0, x, y);
    XSync(dpy(), False);
  }

  Atom atom(const char* name) { return XInternAtom(dpy(), name, False); }

 private:
  void wait_for(Window w, int type) {
    XEvent ev;
    do {
      XWindowEvent(dpy(), w, StructureNotifyMask | ExposureMask, &ev);
    } while (ev.type != type);
  }

  DisplayPtr dpy_;
};

}  // namespace kx::platform::x11::testing
