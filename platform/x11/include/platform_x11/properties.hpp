#pragma once
// Reading window properties.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace kx::platform::x11 {

/// The window's title: _NET_WM_NAME (UTF-8), else WM_NAME; empty when it
/// has neither.
std::string window_title(Display* dpy, Window w);

/// A property of format 32 (CARDINAL, WINDOW, ATOM ...) as a list; none when
/// the window has no such property of that type.
std::optional<std::vector<unsigned long>> long_property(Display* dpy, Window w, Atom property, Atom type,
                                                        long max_items = 4096);

}  // namespace kx::platform::x11
