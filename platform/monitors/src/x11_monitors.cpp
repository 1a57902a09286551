#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <stop_token>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_x11/display.hpp"
#include "platform_x11/error_trap.hpp"
#include "platform_x11/properties.hpp"
#include "platform_x11/stop_wake.hpp"
#include "randr.hpp"

namespace kx::platform {

namespace {
using namespace randr;
using x11::DisplayPtr;
using x11::open_display;
using x11::ErrorTrap;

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

/// The outputs that show a picture, in the server's order, but
/// those that virtual displays of ours drive (listed as those displays).
std::vector<MonitorInfo> list_outputs(Display* dpy, const std::set<RROutput>& virtual_outputs) {
  std::vector<MonitorInfo> out;
  Window root = DefaultRootWindow(dpy);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (!res) return out;
  RROutput primary = XRRGetOutputPrimary(dpy, root);
  for (int i = 0; i < res->noutput; ++i) {
    if (virtual_outputs.count(res->outputs[i]) != 0) continue;
    XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, res->outputs[i]);
    if (!oi) continue;  // gone since the resources were read
    if (oi->crtc != None) {
      if (XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, res, oi->crtc)) {
        MonitorInfo m;
        m.id = static_cast<std::uint32_t>(res->outputs[i]);
        m.name = output_name(*oi);
        m.friendly_name = output_edid_name(dpy, res->outputs[i]).value_or(m.name);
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
  DisplayPtr dpy = open_display();
  if (!dpy || !has_randr(dpy.get(), 2)) return {};
  ErrorTrap trap(dpy.get());
  std::vector<VirtualMonitor> virtuals;
  if (has_randr(dpy.get(), 5)) virtuals = virtual_monitors(dpy.get());
  auto out = list_outputs(dpy.get(), virtual_outputs(virtuals));
  for (auto& v : virtuals) out.push_back(std::move(v.info));
  if (auto err = trap.check("listing the monitors")) {
    KX_WARN(kLog, "{}", *err);
    return {};
  }
  return out;
}

std::optional<PickedTarget> X11TargetPicker::pick(std::stop_token stop) {
  if (stop.stop_requested()) return std::nullopt;
  DisplayPtr dpy = open_display();
  if (!dpy) return std::nullopt;
  Display* d = dpy.get();
  Window root = DefaultRootWindow(d);
  Cursor cross = XCreateFontCursor(d, XC_crosshair);
  if (XGrabPointer(d, root, False, ButtonPressMask, GrabModeSync, GrabModeAsync, root, cross, CurrentTime) !=
      GrabSuccess) {
    XFreeCursor(d, cross);
    KX_WARN(kLog, "cannot grab the pointer for the picker");
    return std::nullopt;
  }
  XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  x11::StopWake wake(stop);
  std::optional<PickedTarget> result;
  for (bool done = false; !done;) {
    XAllowEvents(d, SyncPointer, CurrentTime);
    XFlush(d);
    // Wait for the user, or for the library to go away.
    while (!XPending(d) && !stop.stop_requested())
      if (!x11::wait_readable(ConnectionNumber(d), wake, stop)) break;
    if (stop.stop_requested() || !XPending(d)) break;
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
      // The window may close while it is being read.
      ErrorTrap trap(d);
      Window client = x11::client_window(d, target);
      XWindowAttributes attrs{};
      int x = 0, y = 0;
      Window child;
      if (XGetWindowAttributes(d, client, &attrs))
        XTranslateCoordinates(d, client, root, 0, 0, &x, &y, &child);
      std::string title = x11::window_title(d, client);
      if (auto err = trap.check("reading the picked window")) {
        KX_WARN(kLog, "{}", *err);
        break;
      }
      result = PickedTarget{static_cast<std::uint32_t>(client), std::move(title),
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
