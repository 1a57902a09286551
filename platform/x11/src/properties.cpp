#include "platform_x11/properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace kx::platform::x11 {

std::string window_title(Display* dpy, Window w) {
  Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(dpy, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
      data && format == 8)
    title.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

std::optional<std::vector<unsigned long>> long_property(Display* dpy, Window w, Atom property, Atom type,
                                                        long max_items) {
  Atom actual;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, max_items, False, type, &actual, &format, &n, &after, &data) !=
      Success) {
    if (data) XFree(data);
    return std::nullopt;
  }
  std::optional<std::vector<unsigned long>> out;
  // Format-32 items arrive as longs whatever the size of long.
  if (data && actual == type && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.emplace(items, items + n);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace kx::platform::x11
