#include "platform_x11/properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <string_view>
#include <utility>

#include "base/text.hpp"

namespace kx::platform::x11 {

namespace {

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) kx::append_utf8(out, c);
  return out;
}

/// A text property as bytes and its type; none when absent or not 8-bit.
std::optional<std::pair<std::string, Atom>> text_property(Display* dpy, Window w, Atom property,
                                                          long max_longs = 1024) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::pair<std::string, Atom>> out;
  if (XGetWindowProperty(dpy, w, property, 0, max_longs, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
          Success &&
      data && format == 8)
    out.emplace(std::string(reinterpret_cast<char*>(data), n), type);
  if (data) XFree(data);
  return out;
}

}  // namespace

std::string window_title(Display* dpy, Window w) {
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  if (auto net = text_property(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False)); net && !net->first.empty())
    return kx::utf8_lossy(net->first);
  auto wm = text_property(dpy, w, XA_WM_NAME);
  if (!wm) return {};
  if (wm->second == XA_STRING) return latin1_to_utf8(wm->first);
  if (wm->second != utf8 && !kx::is_valid_utf8(wm->first)) {
    // COMPOUND_TEXT and the like: let Xlib convert what it can.
    XTextProperty prop{reinterpret_cast<unsigned char*>(wm->first.data()), wm->second, 8, wm->first.size()};
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(dpy, &prop, &list, &count) == Success && list) {
      std::string text;
      for (int i = 0; i < count; ++i) text += list[i];
      XFreeStringList(list);
      return kx::utf8_lossy(text);
    }
    if (list) XFreeStringList(list);
  }
  return kx::utf8_lossy(wm->first);
}

std::string window_title_bytes(Display* dpy, Window w) {
  constexpr long kMax = 4096;
  if (auto net = text_property(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), kMax); net && !net->first.empty())
    return net->first;
  auto wm = text_property(dpy, w, XA_WM_NAME, kMax);
  if (!wm) return {};
  if (wm->second != XA_STRING) return wm->first;
  return latin1_to_utf8(wm->first);
}

Window client_window(Display* dpy, Window w) {
  Atom wm_state = XInternAtom(dpy, "WM_STATE", True);
  if (wm_state == None) return w;
  auto has_state = [&](Window win) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(dpy, win, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &n, &after,
                                       &data) == Success &&
                    type != None;
    if (data) XFree(data);
    return ok;
  };
  if (has_state(w)) return w;
  Window root = None, parent = None, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return w;
  Window found = w;
  for (unsigned i = 0; i < n && found == w; ++i)
    if (has_state(children[i])) found = children[i];
  if (children) XFree(children);
  return found;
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
