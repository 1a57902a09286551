#pragma once
// Protocol errors as values instead of Xlib's default handler, which ends
// the process.
//
//   ErrorTrap trap(dpy);
//   XGetWindowAttributes(dpy, w, &attrs);
//   if (trap.sync()) ...  // an error arrived
//
// The first trap installs one process-wide handler. Errors of a display that
// a trap on the calling thread watches are recorded there; those of a
// display given to `log_unwatched_errors` are logged and dropped; all others
// go to the handler that was installed before.
//
// Thread: a trap belongs to the thread that made it and watches only the
// requests that thread makes on its display.

#include <optional>
#include <string>
#include <string_view>

#include <X11/Xlib.h>

namespace kx::platform::x11 {

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  /// Waits until the server has handled every request made so far (one
  /// round trip, none when it already has) and
  /// returns the first error code recorded since the trap was made or last
  /// cleared (0: none).
  int sync();
  /// The first error code recorded so far, without a round trip.
  int error() const { return error_; }
  void clear() { error_ = 0; }
  /// Like sync(), as a text naming `what` failed (and clears it); none when
  /// no error arrived.
  std::optional<std::string> check(std::string_view what);

 private:
  friend int trap_handler(Display*, XErrorEvent*);
  Display* dpy_;
  int error_ = 0;
  ErrorTrap* outer_;
};

/// From now until it is closed through `DisplayCloser`, errors of `dpy` that
/// no trap watches are logged and dropped, not handed to the handler that
/// was installed before (Xlib's ends the process). For long-lived
/// connections that make requests outside traps.
void log_unwatched_errors(Display* dpy);

/// The name of an X error code ("BadWindow"), for messages.
const char* error_name(int code);

}  // namespace kx::platform::x11
