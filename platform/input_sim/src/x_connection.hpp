#pragma once
// A connection of our own to the X server, and protocol errors as values.
//
// Xlib's default error handler ends the process. The first connection made
// here installs one process-wide handler that stays: errors of our
// connections are recorded by the innermost `XErrorTrap` of the calling
// thread that watches that connection, or logged and dropped when none
// does; errors of every other connection go on to the handler that was
// installed before.

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace kx::platform::x11_input {

struct DisplayCloser {
  void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

/// A new connection to the server named by $DISPLAY, its errors caught as
/// told above; null when $DISPLAY is unset or the server cannot be reached.
DisplayPtr open_display();

/// Why `open_display` gave null.
std::string no_display_text();

/// The process-wide handler (installed by the first `open_display`).
int trap_error(Display* dpy, XErrorEvent* e);

/// Records the first protocol error of its display's requests made on this
/// thread while it lives.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* dpy);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  /// Waits until the server has handled everything sent so far; the first
  /// error code since the trap was made or last checked (0: none).
  int sync();
  /// `sync` as a text naming `what` and the error; empty when none.
  std::string check(const char* what);

 private:
  friend int trap_error(Display*, XErrorEvent*);
  Display* dpy_;
  int error_ = 0;
  XErrorTrap* outer_;
};

}  // namespace kx::platform::x11_input
