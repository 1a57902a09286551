#pragma once
// Reading window properties.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace kx::platform::x11 {

/// The window's title as valid UTF-8: _NET_WM_NAME (UTF-8 by definition)
/// when it has one, else WM_NAME, which is Latin-1 when typed STRING; empty
/// when it has neither.
std::string window_title(Display* dpy, Window w);

/// The window's title as stored, for comparing with titles other programs
/// ask for: _NET_WM_NAME, else WM_NAME (Latin-1 STRING made UTF-8, other
/// encodings as they are); empty when it has neither.
std::string window_title_bytes(Display* dpy, Window w);

/// The client window (the one with WM_STATE) at or right below `w`; `w`
/// itself when there is none (no window manager).
Window client_window(Display* dpy, Window w);

/// A property of format 32 (CARDINAL, WINDOW, ATOM ...) as a list; none when
/// the window has no such property of that type.
std::optional<std::vector<unsigned long>> long_property(Display* dpy, Window w, Atom property, Atom type,
                                                        long max_items = 4096);

}  // namespace kx::platform::x11
