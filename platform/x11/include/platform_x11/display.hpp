#pragma once
// An owned connection to the X server.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <X11/Xlib.h>

namespace kx::platform::x11 {

struct DisplayCloser {
  void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

/// A new connection to the server named by $DISPLAY; null when the variable
/// is unset or empty or the server cannot be reached.
DisplayPtr open_display();

/// Holds the X server (XGrabServer) for one read-modify-write, released
/// with a flush at the end of the scope.
/// Thread: while one thread of this process holds a grab, `open_display` in
/// any other thread waits for its end. Xlib keeps a process-wide lock while
/// XOpenDisplay waits for the server, which a grab stalls, and the holder
/// needs that same lock for its next extension call: the two would wait for
/// each other for good.
class ServerGrab {
 public:
  explicit ServerGrab(Display* dpy);
  ~ServerGrab();
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* dpy_;
};

/// Where the pointer is, in the default screen's root coordinates; none
/// when the server does not answer or the pointer is on another screen.
std::optional<std::pair<int, int>> pointer_position(Display* dpy);

/// Why `open_display` gave null; `purpose` (say "for virtual displays"),
/// when given, follows the display's name.
std::string no_display_text(std::string_view purpose = {});

}  // namespace kx::platform::x11
