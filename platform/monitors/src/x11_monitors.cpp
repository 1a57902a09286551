#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <cstring>
#include <memory>

#include "base/log.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_x11/display.hpp"
#include "platform_x11/properties.hpp"

namespace kx::platform {

namespace {
using x11::DisplayPtr;
using x11::open_display;

float rotation_degrees(Rotation r) {
  if (r & RR_Rotate_90) return 90;
  if (r & RR_Rotate_180) return 180;
  if (r & RR_Rotate_270) return 270;
  return 0;
}

float refresh_of(const XRRScreenResources* res, RRMode mode) {
  for (int i = 0; i < res->nmode; ++i) {
    const XRRModeInfo& m = res->modes[i];
    if (m.id != mode) continue;
    double vtotal = m.vTotal;
    if (m.modeFlags & RR_DoubleScan) vtotal *= 2;
    if (m.modeFlags & RR_Interlace) vtotal /= 2;
    if (m.hTotal == 0 || vtotal == 0) return 0;
    return static_cast<float>(static_cast<double>(m.dotClock) / (m.hTotal * vtotal));
  }
  return 0;
}

std::optional<std::string> output_edid_name(Display* dpy, RROutput output) {
  Atom edid_atom = XInternAtom(dpy, RR_PROPERTY_RANDR_EDID, True);
  if (edid_atom == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XRRGetOutputProperty(dpy, output, edid_atom, 0, 256, False, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) != Success)
    return std::nullopt;
  std::optional<std::string> name;
  if (data && format == 8) name = edid_monitor_name(data, n);
  if (data) XFree(data);
  return name;
}
}  // namespace

std::optional<std::string> edid_monitor_name(const std::uint8_t* edid, std::size_t size) {
  if (!edid || size < 128) return std::nullopt;
  for (std::size_t off = 54; off + 18 <= 126; off += 18) {
    const std::uint8_t* d = edid + off;
    if (d[0] != 0 || d[1] != 0 || d[3] != 0xFC) continue;
    std::string name;
    for (int i = 5; i < 18 && d[i] != 0x0A && d[i] != 0; ++i)
      if (d[i] >= 0x20 && d[i] < 0x7F) name.push_back(static_cast<char>(d[i]));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

std::vector<MonitorInfo> RandrMonitors::list() {
  std::vector<MonitorInfo> out;
  DisplayPtr dpy = open_display();
  if (!dpy) return out;
  Window root = DefaultRootWindow(dpy.get());
  int ev = 0, err = 0;
  if (!XRRQueryExtension(dpy.get(), &ev, &err)) return out;
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy.get(), root);
  if (!res) return out;
  RROutput primary = XRRGetOutputPrimary(dpy.get(), root);
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* oi = XRRGetOutputInfo(dpy.get(), res, res->outputs[i]);
    if (!oi) continue;
    if (oi->connection == RR_Connected && oi->crtc != None) {
      if (XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy.get(), res, oi->crtc)) {
        MonitorInfo m;
        m.id = static_cast<std::uint32_t>(res->outputs[i]);
        m.name = std::string(oi->name, static_cast<std::size_t>(oi->nameLen));
        m.friendly_name = output_edid_name(dpy.get(), res->outputs[i]).value_or(m.name);
        m.x = ci->x;
        m.y = ci->y;
        m.width = ci->width;
        m.height = ci->height;
        m.rotation = rotation_degrees(ci->rotation);
        m.refresh_rate = refresh_of(res, ci->mode);
        m.is_primary = res->outputs[i] == primary;
        out.push_back(std::move(m));
        XRRFreeCrtcInfo(ci);
      }
    }
    XRRFreeOutputInfo(oi);
  }
  XRRFreeScreenResources(res);
  return out;
}

namespace {
/// The client window (the one with WM_STATE) at or below `w`.
Window client_window(Display* dpy, Window w) {
  Atom wm_state = XInternAtom(dpy, "WM_STATE", True);
  if (wm_state == None) return w;
  auto has_state = [&](Window win) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool ok = XGetWindowProperty(dpy, win, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &n, &after,
                                 &data) == Success &&
              type != None;
    if (data) XFree(data);
    return ok;
  };
  if (has_state(w)) return w;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return w;
  Window found = w;
  for (unsigned i = 0; i < n && found == w; ++i)
    if (has_state(children[i])) found = children[i];
  if (children) XFree(children);
  return found;
}

}  // namespace

std::optional<PickedTarget> X11TargetPicker::pick() {
  DisplayPtr dpy = open_display();
  if (!dpy) return std::nullopt;
  Display* d = dpy.get();
  Window root = DefaultRootWindow(d);
  Cursor cross = XCreateFontCursor(d, XC_crosshair);
  if (XGrabPointer(d, root, False, ButtonPressMask, GrabModeSync, GrabModeAsync, root, cross, CurrentTime) !=
      GrabSuccess) {
    XFreeCursor(d, cross);
    KX_WARN("kelmoxr_native::capture_target", "cannot grab the pointer for the picker");
    return std::nullopt;
  }
  XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  std::optional<PickedTarget> result;
  for (bool done = false; !done;) {
    XAllowEvents(d, SyncPointer, CurrentTime);
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == KeyPress && XLookupKeysym(&ev.xkey, 0) == XK_Escape) {
      done = true;
    } else if (ev.type == ButtonPress) {
      done = true;
      if (ev.xbutton.button != Button1) break;
      Window target = ev.xbutton.subwindow;
      if (target == None) {
        // The desktop: the monitor under the pointer.
        for (const auto& m : RandrMonitors().list()) {
          if (ev.xbutton.x_root >= m.x && ev.xbutton.y_root >= m.y &&
              ev.xbutton.x_root < m.x + static_cast<std::int32_t>(m.width) &&
              ev.xbutton.y_root < m.y + static_cast<std::int32_t>(m.height)) {
            result = PickedTarget{m.id, m.friendly_name, std::pair{m.width, m.height},
                                  std::pair{static_cast<std::uint32_t>(std::max(0, m.x)),
                                            static_cast<std::uint32_t>(std::max(0, m.y))},
                                  false};
          }
        }
        break;
      }
      Window client = client_window(d, target);
      XWindowAttributes attrs{};
      int x = 0, y = 0;
      Window child;
      if (XGetWindowAttributes(d, client, &attrs))
        XTranslateCoordinates(d, client, root, 0, 0, &x, &y, &child);
      result = PickedTarget{static_cast<std::uint32_t>(client), x11::window_title(d, client),
                            std::pair{static_cast<std::uint32_t>(attrs.width), static_cast<std::uint32_t>(attrs.height)},
                            std::pair{static_cast<std::uint32_t>(std::max(0, x)), static_cast<std::uint32_t>(std::max(0, y))},
                            true};
    }
  }
  XUngrabKeyboard(d, CurrentTime);
  XUngrabPointer(d, CurrentTime);
  XFreeCursor(d, cross);
  XFlush(d);
  return result;
}

}  // namespace kx::platform
