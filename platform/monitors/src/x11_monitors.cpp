#include <X11/Xatom.h>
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
#include "platform_monitors/display_config.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_x11/display.hpp"
#include "platform_x11/error_trap.hpp"
#include "platform_x11/properties.hpp"
#include "platform_x11/stop_wake.hpp"

namespace kx::platform {

namespace {
constexpr std::string_view kLog = "platform::monitors";
using x11::DisplayPtr;
using x11::open_display;
using x11::ErrorTrap;

/// Holds the server for one read-modify-write of the screen layout, so that
/// two adds never pick the same place or number.
class ServerGrab {
 public:
  explicit ServerGrab(Display* dpy) : dpy_(dpy) { XGrabServer(dpy_); }
  ~ServerGrab() {
    XUngrabServer(dpy_);
    XFlush(dpy_);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  Display* dpy_;
};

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

bool has_randr(Display* dpy, int need_minor) {
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy, &ev, &err) || !XRRQueryVersion(dpy, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= need_minor);
}

/// The connected outputs that show a picture, in the server's order.
std::vector<MonitorInfo> list_outputs(Display* dpy) {
  std::vector<MonitorInfo> out;
  Window root = DefaultRootWindow(dpy);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, root);
  if (!res) return out;
  RROutput primary = XRRGetOutputPrimary(dpy, root);
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, res->outputs[i]);
    if (!oi) continue;  // gone since the resources were read
    if (oi->connection == RR_Connected && oi->crtc != None) {
      if (XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, res, oi->crtc)) {
        MonitorInfo m;
        m.id = static_cast<std::uint32_t>(res->outputs[i]);
        m.name = kx::utf8_lossy(std::string_view(oi->name, static_cast<std::size_t>(std::max(0, oi->nameLen))));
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

/// A RandR monitor as the server has it.
struct ServerMonitor {
  std::string name;
  Atom atom = None;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

/// Every active RandR monitor: the automatic ones of the outputs and those
/// that clients defined. Needs RandR 1.5.
std::vector<ServerMonitor> server_monitors(Display* dpy) {
  std::vector<ServerMonitor> out;
  int n = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), True, &n);
  if (!monitors) return out;
  for (int i = 0; i < n; ++i) {
    ServerMonitor m;
    m.atom = monitors[i].name;
    if (char* name = XGetAtomName(dpy, monitors[i].name)) {
      m.name = name;
      XFree(name);
    }
    m.x = monitors[i].x;
    m.y = monitors[i].y;
    m.width = static_cast<std::uint32_t>(std::max(0, monitors[i].width));
    m.height = static_cast<std::uint32_t>(std::max(0, monitors[i].height));
    out.push_back(std::move(m));
  }
  XRRFreeMonitors(monitors);
  return out;
}

/// Our virtual displays among the server's monitors, in id order.
std::vector<std::pair<MonitorInfo, Atom>> virtual_monitors(Display* dpy) {
  std::vector<std::pair<MonitorInfo, Atom>> out;
  for (const auto& s : server_monitors(dpy)) {
    auto m = parse_virtual_monitor_name(s.name);
    if (!m) continue;
    m->x = s.x;
    m->y = s.y;
    m->width = s.width;
    m->height = s.height;
    out.emplace_back(std::move(*m), s.atom);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first.id < b.first.id; });
  return out;
}

struct ScreenSize {
  int width = 0, height = 0, mm_width = 0, mm_height = 0;
};

ScreenSize screen_size(Display* dpy) {
  // The root window's size comes from the server; Xlib's screen record keeps
  // the size from when the connection opened.
  Window root_return;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  XGetGeometry(dpy, DefaultRootWindow(dpy), &root_return, &x, &y, &w, &h, &border, &depth);
  int screen = DefaultScreen(dpy);
  return {static_cast<int>(w), static_cast<int>(h), DisplayWidthMM(dpy, screen), DisplayHeightMM(dpy, screen)};
}

/// Millimetres for `pixels` at the screen's density (96 dpi when the server
/// reports no size).
int millimetres(int pixels, int ref_pixels, int ref_mm) {
  if (ref_pixels <= 0 || ref_mm <= 0) return std::max(1, static_cast<int>(std::lround(pixels * 25.4 / 96.0)));
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(pixels) * ref_mm / ref_pixels)));
}

void set_screen_size(Display* dpy, int width, int height, const ScreenSize& ref) {
  XRRSetScreenSize(dpy, DefaultRootWindow(dpy), width, height, millimetres(width, ref.width, ref.mm_width),
                   millimetres(height, ref.height, ref.mm_height));
}

std::string no_display_text() {
  std::string text = x11::no_display_text("for virtual displays");
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

/// Shrinks the screen back to what the remaining monitors need when the
/// removed display reached its right or bottom edge (the screen grew for
/// it). Only logs on failure: the display is gone either way.
void shrink_after(Display* dpy, ErrorTrap& trap, const MonitorInfo& removed) {
  const ScreenSize size = screen_size(dpy);
  if (std::int64_t{removed.x} + removed.width < size.width && std::int64_t{removed.y} + removed.height < size.height)
    return;
  std::int64_t need_w = 0, need_h = 0;
  for (const auto& m : server_monitors(dpy)) {
    need_w = std::max<std::int64_t>(need_w, std::int64_t{m.x} + m.width);
    need_h = std::max<std::int64_t>(need_h, std::int64_t{m.y} + m.height);
  }
  int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  if (need_w <= 0 || need_h <= 0 ||
      !XRRGetScreenSizeRange(dpy, DefaultRootWindow(dpy), &min_w, &min_h, &max_w, &max_h))
    return;
  const int w = static_cast<int>(std::clamp<std::int64_t>(need_w, min_w, size.width));
  const int h = static_cast<int>(std::clamp<std::int64_t>(need_h, min_h, size.height));
  if (w == size.width && h == size.height) return;
  set_screen_size(dpy, w, h, size);
  if (auto err = trap.check("shrinking the screen"))
    KX_WARN(kLog, "could not shrink the screen to {}x{} after removing a virtual display: {}", w, h, *err);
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
  auto out = list_outputs(dpy.get());
  if (has_randr(dpy.get(), 5))
    for (auto& entry : virtual_monitors(dpy.get())) out.push_back(std::move(entry.first));
  if (auto err = trap.check("listing the monitors")) {
    KX_WARN(kLog, "{}", *err);
    return {};
  }
  return out;
}

std::vector<std::uint32_t> RandrMonitors::ids() {
  DisplayPtr dpy = open_display();
  if (!dpy || !has_randr(dpy.get(), 5)) return {};
  ErrorTrap trap(dpy.get());
  std::vector<std::uint32_t> out;
  for (const auto& entry : virtual_monitors(dpy.get())) out.push_back(entry.first.id);
  if (auto err = trap.check("listing the virtual displays")) {
    KX_WARN(kLog, "{}", *err);
    return {};
  }
  return out;
}

tl::expected<MonitorInfo, std::string> RandrMonitors::add(const VirtualDisplaySpec& spec) {
  if (spec.width == 0 || spec.height == 0 || spec.width > 0x7fff || spec.height > 0x7fff)
    return tl::unexpected(fmt::format("A virtual display of {}x{} is not possible", spec.width, spec.height));
  DisplayPtr dpy = open_display();
  if (!dpy) return tl::unexpected(no_display_text());
  Display* d = dpy.get();
  if (!has_randr(d, 5))
    return tl::unexpected(std::string("The X server cannot hold virtual displays: it has no RandR 1.5 monitors"));
  Window root = DefaultRootWindow(d);
  ErrorTrap trap(d);
  ServerGrab grab(d);

  // Place it right of every monitor there is, and number it after ours.
  std::vector<MonitorInfo> taken;
  std::uint32_t number = 1;
  for (const auto& s : server_monitors(d)) {
    MonitorInfo m;
    m.x = s.x;
    m.width = s.width;
    taken.push_back(m);
    if (auto ours = parse_virtual_monitor_name(s.name)) number = std::max(number, ours->id - kVirtualIdBase + 1);
  }
  if (auto err = trap.check("reading the monitors")) return tl::unexpected(*err);
  if (number > kMaxVirtualNumber) return tl::unexpected(std::string("No virtual display number is left"));

  const std::int64_t x = right_edge(taken);
  const ScreenSize size = screen_size(d);
  const std::int64_t need_w = std::max<std::int64_t>(size.width, x + spec.width);
  const std::int64_t need_h = std::max<std::int64_t>(size.height, spec.height);
  int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  if (!XRRGetScreenSizeRange(d, root, &min_w, &min_h, &max_w, &max_h))
    return tl::unexpected(std::string("The X server does not tell how large its screen may grow"));
  if (need_w > max_w || need_h > max_h)
    return tl::unexpected(fmt::format(
        "The X server's screen cannot grow to {}x{} for a virtual display of {}x{}: it allows at most {}x{}", need_w,
        need_h, spec.width, spec.height, max_w, max_h));

  const bool grow = need_w > size.width || need_h > size.height;
  if (grow) {
    set_screen_size(d, static_cast<int>(need_w), static_cast<int>(need_h), size);
    if (auto err = trap.check("growing the screen"))
      return tl::unexpected(fmt::format("The X server refused to grow the screen to {}x{} ({})", need_w, need_h, *err));
  }
  auto undo_growth = [&] {
    if (!grow) return;
    XRRSetScreenSize(d, root, size.width, size.height, size.mm_width, size.mm_height);
    if (auto err = trap.check("shrinking the screen back")) KX_WARN(kLog, "{}", *err);
  };

  const std::string name = virtual_monitor_name(number, spec.refresh_rate, spec.name);
  XRRMonitorInfo* monitor = XRRAllocateMonitor(d, 0);
  if (!monitor) {
    undo_growth();
    return tl::unexpected(std::string("Out of memory for a RandR monitor"));
  }
  monitor->name = XInternAtom(d, name.c_str(), False);
  monitor->primary = False;
  monitor->automatic = False;
  monitor->x = static_cast<int>(x);
  monitor->y = 0;
  monitor->width = static_cast<int>(spec.width);
  monitor->height = static_cast<int>(spec.height);
  monitor->mwidth = millimetres(monitor->width, size.width, size.mm_width);
  monitor->mheight = millimetres(monitor->height, size.height, size.mm_height);
  XRRSetMonitor(d, root, monitor);
  XFree(monitor);
  if (auto err = trap.check("defining the monitor")) {
    undo_growth();
    return tl::unexpected(fmt::format("The X server refused the virtual display's monitor ({})", *err));
  }

  // Hand out only what the server really lists.
  for (auto& entry : virtual_monitors(d)) {
    if (entry.first.id != kVirtualIdBase + number) continue;
    return entry.first;
  }
  undo_growth();
  return tl::unexpected(std::string("The X server took the virtual display's monitor but does not list it"));
}

tl::expected<void, std::string> RandrMonitors::remove(std::uint32_t id) {
  if (id <= kVirtualIdBase || id > kVirtualIdBase + kMaxVirtualNumber) return {};
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) return {};  // no X server, so none of ours
  DisplayPtr dpy = open_display();
  if (!dpy) return tl::unexpected(no_display_text());
  Display* d = dpy.get();
  if (!has_randr(d, 5)) return {};  // no RandR monitors, so none of ours
  ErrorTrap trap(d);
  ServerGrab grab(d);
  for (const auto& [m, atom] : virtual_monitors(d)) {
    if (m.id != id) continue;
    XRRDeleteMonitor(d, DefaultRootWindow(d), atom);
    if (auto err = trap.check("deleting the monitor"))
      return tl::unexpected(fmt::format("The X server refused to remove virtual display {} ({})", id, *err));
    shrink_after(d, trap, m);
    return {};
  }
  if (auto err = trap.check("reading the monitors")) return tl::unexpected(*err);
  return {};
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

// Display positions: the display-settings API over RandR.
namespace kx::platform {
namespace {

/// What one attached output shows: its CRTC and the CRTC's place.
struct PlacedOutput {
  std::string name;
  RRCrtc crtc = None;
  DisplaySettings settings;
};

std::vector<PlacedOutput> placed_outputs(Display* dpy, XRRScreenResources* res) {
  std::vector<PlacedOutput> out;
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, res->outputs[i]);
    if (!oi) continue;
    if (oi->connection == RR_Connected && oi->crtc != None) {
      if (XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, res, oi->crtc)) {
        out.push_back({kx::utf8_lossy(std::string_view(oi->name, static_cast<std::size_t>(std::max(0, oi->nameLen)))),
                       oi->crtc, DisplaySettings{ci->x, ci->y, ci->width, ci->height}});
        XRRFreeCrtcInfo(ci);
      }
    }
    XRRFreeOutputInfo(oi);
  }
  return out;
}

}  // namespace

std::vector<DisplayDevice> RandrDisplayConfig::devices() {
  DisplayPtr dpy = open_display();
  if (!dpy || !has_randr(dpy.get(), 2)) return {};
  Display* d = dpy.get();
  ErrorTrap trap(d);
  std::vector<DisplayDevice> out;
  if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d))) {
    for (int i = 0; i < res->noutput; ++i) {
      XRROutputInfo* oi = XRRGetOutputInfo(d, res, res->outputs[i]);
      if (!oi) continue;
      DisplayDevice device;
      device.name = kx::utf8_lossy(std::string_view(oi->name, static_cast<std::size_t>(std::max(0, oi->nameLen))));
      device.attached = oi->connection == RR_Connected && oi->crtc != None;
      device.description = output_edid_name(d, res->outputs[i]).value_or(device.name);
      out.push_back(std::move(device));
      XRRFreeOutputInfo(oi);
    }
    XRRFreeScreenResources(res);
  }
  if (has_randr(d, 5))
    for (auto& [m, atom] : virtual_monitors(d)) out.push_back({m.name, m.friendly_name, true});
  if (auto err = trap.check("listing the display devices")) {
    KX_WARN(kLog, "{}", *err);
    return {};
  }
  return out;
}

std::optional<DisplaySettings> RandrDisplayConfig::current_settings(std::string_view device) {
  DisplayPtr dpy = open_display();
  if (!dpy || !has_randr(dpy.get(), 2)) return std::nullopt;
  Display* d = dpy.get();
  ErrorTrap trap(d);
  std::optional<DisplaySettings> found;
  if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d))) {
    for (const auto& o : placed_outputs(d, res))
      if (o.name == device) found = o.settings;
    XRRFreeScreenResources(res);
  }
  if (!found && has_randr(d, 5)) {
    for (const auto& [m, atom] : virtual_monitors(d))
      if (m.name == device) found = DisplaySettings{m.x, m.y, m.width, m.height};
  }
  if (trap.check("reading the display settings")) return std::nullopt;
  return found;
}

int RandrDisplayConfig::store_position(std::string_view device, std::int32_t x, std::int32_t y) {
  const auto all = devices();
  const bool attached = std::any_of(all.begin(), all.end(), [&](const auto& d) { return d.attached && d.name == device; });
  if (!attached) return kDispChangeBadParam;
  std::lock_guard lock(mutex_);
  stored_.insert_or_assign(std::string(device), std::pair{x, y});
  return kDispChangeSuccessful;
}

int RandrDisplayConfig::apply() {
  std::map<std::string, std::pair<std::int32_t, std::int32_t>, std::less<>> stored;
  {
    std::lock_guard lock(mutex_);
    stored.swap(stored_);
  }
  if (stored.empty()) return kDispChangeSuccessful;
  DisplayPtr dpy = open_display();
  if (!dpy || !has_randr(dpy.get(), 2)) return kDispChangeFailed;
  Display* d = dpy.get();
  Window root = DefaultRootWindow(d);
  ErrorTrap trap(d);
  ServerGrab grab(d);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
  if (!res) return kDispChangeFailed;
  std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> res_owner(res, &XRRFreeScreenResources);

  // Every picture of the desktop, where it is asked to be.
  struct Placement {
    std::int64_t x, y;
    std::uint32_t width, height;
    bool moved;
  };
  auto place = [&](const std::string& name, const DisplaySettings& now) {
    auto it = stored.find(name);
    if (it == stored.end()) return Placement{now.x, now.y, now.width, now.height, false};
    return Placement{it->second.first, it->second.second, now.width, now.height, true};
  };
  std::map<RRCrtc, Placement> crtcs;
  for (const auto& o : placed_outputs(d, res)) {
    Placement p = place(o.name, o.settings);
    auto [it, added] = crtcs.emplace(o.crtc, p);
    if (!added && p.moved) it->second = p;  // clones move together; the last request wins
  }
  std::vector<std::pair<std::pair<MonitorInfo, Atom>, Placement>> virtuals;
  if (has_randr(d, 5))
    for (auto& v : virtual_monitors(d))
      virtuals.push_back({v, place(v.first.name, DisplaySettings{v.first.x, v.first.y, v.first.width, v.first.height})});
  if (trap.check("reading the display layout")) return kDispChangeFailed;

  // X has no negative coordinates: the arrangement's top-left goes to 0, 0.
  std::int64_t min_x = INT64_MAX, min_y = INT64_MAX, need_w = 0, need_h = 0;
  auto extend_min = [&](const Placement& p) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
  };
  for (const auto& [crtc, p] : crtcs) extend_min(p);
  for (const auto& [v, p] : virtuals) extend_min(p);
  if (min_x == INT64_MAX) return kDispChangeSuccessful;
  auto shift_and_extend = [&](Placement& p) {
    if (min_x != 0 || min_y != 0) p.moved = true;
    p.x -= min_x;
    p.y -= min_y;
    need_w = std::max<std::int64_t>(need_w, p.x + p.width);
    need_h = std::max<std::int64_t>(need_h, p.y + p.height);
  };
  for (auto& [crtc, p] : crtcs) shift_and_extend(p);
  for (auto& [v, p] : virtuals) shift_and_extend(p);

  int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  if (!XRRGetScreenSizeRange(d, root, &min_w, &min_h, &max_w, &max_h)) return kDispChangeFailed;
  if (need_w > max_w || need_h > max_h) {
    KX_WARN(kLog, "the displays need a screen of {}x{}; the X server allows at most {}x{}", need_w, need_h, max_w,
            max_h);
    return kDispChangeBadMode;
  }
  const int final_w = static_cast<int>(std::max<std::int64_t>(need_w, min_w));
  const int final_h = static_cast<int>(std::max<std::int64_t>(need_h, min_h));

  // Grow first so that every picture fits while it moves, shrink at the end.
  const ScreenSize size = screen_size(d);
  if (final_w > size.width || final_h > size.height) {
    set_screen_size(d, std::max(final_w, size.width), std::max(final_h, size.height), size);
    if (auto err = trap.check("growing the screen")) {
      KX_WARN(kLog, "{}", *err);
      return kDispChangeFailed;
    }
  }
  for (const auto& [crtc, p] : crtcs) {
    if (!p.moved) continue;
    XRRCrtcInfo* ci = XRRGetCrtcInfo(d, res, crtc);
    if (!ci) return kDispChangeFailed;
    const Status status = XRRSetCrtcConfig(d, res, crtc, CurrentTime, static_cast<int>(p.x), static_cast<int>(p.y),
                                           ci->mode, ci->rotation, ci->outputs, ci->noutput);
    XRRFreeCrtcInfo(ci);
    if (auto err = trap.check("moving a display"); err || status != Success) {
      KX_WARN(kLog, "{}", err.value_or("the X server refused to move a display"));
      return kDispChangeFailed;
    }
  }
  auto set_monitor = [&](Atom name, std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(d, 0);
    if (!monitor) return false;
    monitor->name = name;
    monitor->primary = False;
    monitor->automatic = False;
    monitor->x = static_cast<int>(x);
    monitor->y = static_cast<int>(y);
    monitor->width = static_cast<int>(width);
    monitor->height = static_cast<int>(height);
    monitor->mwidth = millimetres(monitor->width, size.width, size.mm_width);
    monitor->mheight = millimetres(monitor->height, size.height, size.mm_height);
    XRRSetMonitor(d, root, monitor);
    XFree(monitor);
    return true;
  };
  for (const auto& [v, p] : virtuals) {
    if (!p.moved) continue;
    // The server does not take a monitor under a name it has: the old one
    // goes first, and comes back where it was when the new one is refused.
    XRRDeleteMonitor(d, root, v.second);
    const bool made = set_monitor(v.second, p.x, p.y, p.width, p.height);
    if (auto err = trap.check("moving a virtual display"); err || !made) {
      KX_WARN(kLog, "{}", err.value_or("out of memory for a RandR monitor"));
      set_monitor(v.second, v.first.x, v.first.y, v.first.width, v.first.height);
      if (auto again = trap.check("restoring a virtual display")) KX_WARN(kLog, "{}", *again);
      return kDispChangeFailed;
    }
  }
  const ScreenSize grown = screen_size(d);
  if (grown.width != final_w || grown.height != final_h) {
    set_screen_size(d, final_w, final_h, size);
    if (auto err = trap.check("fitting the screen")) KX_WARN(kLog, "{}", *err);  // the displays did move
  }
  return kDispChangeSuccessful;
}

}  // namespace kx::platform
