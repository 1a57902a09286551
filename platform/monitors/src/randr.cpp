#include "randr.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"

namespace kx::platform::randr {

bool has_randr(Display* dpy, int need_minor) {
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(dpy, &ev, &err) || !XRRQueryVersion(dpy, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= need_minor);
}

std::string output_name(const XRROutputInfo& info) {
  return kx::utf8_lossy(std::string_view(info.name, static_cast<std::size_t>(std::max(0, info.nameLen))));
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
    m.outputs.assign(monitors[i].outputs, monitors[i].outputs + std::max(0, monitors[i].noutput));
    out.push_back(std::move(m));
  }
  XRRFreeMonitors(monitors);
  return out;
}

std::vector<VirtualMonitor> virtual_monitors(Display* dpy) {
  std::vector<VirtualMonitor> out;
  for (const auto& s : server_monitors(dpy)) {
    auto m = parse_virtual_monitor_name(s.name);
    if (!m) continue;
    m->x = s.x;
    m->y = s.y;
    m->width = s.width;
    m->height = s.height;
    m->has_output = !s.outputs.empty();
    VirtualMonitor v{std::move(*m), s.atom, std::nullopt};
    if (!s.outputs.empty()) v.output = s.outputs.front();
    out.push_back(std::move(v));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.info.id < b.info.id; });
  return out;
}

std::set<RROutput> virtual_outputs(const std::vector<VirtualMonitor>& virtuals) {
  std::set<RROutput> out;
  for (const auto& v : virtuals)
    if (v.output) out.insert(*v.output);
  return out;
}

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

int millimetres(int pixels, int ref_pixels, int ref_mm) {
  if (ref_pixels <= 0 || ref_mm <= 0) return std::max(1, static_cast<int>(std::lround(pixels * 25.4 / 96.0)));
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(pixels) * ref_mm / ref_pixels)));
}

void set_screen_size(Display* dpy, int width, int height, const ScreenSize& ref) {
  XRRSetScreenSize(dpy, DefaultRootWindow(dpy), width, height, millimetres(width, ref.width, ref.mm_width),
                   millimetres(height, ref.height, ref.mm_height));
}

bool set_monitor(Display* dpy, Atom atom, std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                 std::optional<RROutput> output, const ScreenSize& ref) {
  XRRMonitorInfo* monitor = XRRAllocateMonitor(dpy, output ? 1 : 0);
  if (!monitor) return false;
  monitor->name = atom;
  monitor->primary = False;
  monitor->automatic = False;
  monitor->x = static_cast<int>(x);
  monitor->y = static_cast<int>(y);
  monitor->width = static_cast<int>(width);
  monitor->height = static_cast<int>(height);
  monitor->mwidth = millimetres(monitor->width, ref.width, ref.mm_width);
  monitor->mheight = millimetres(monitor->height, ref.height, ref.mm_height);
  if (output) monitor->outputs[0] = *output;
  XRRSetMonitor(dpy, DefaultRootWindow(dpy), monitor);
  XFree(monitor);
  return true;
}

namespace {

/// Moves the CRTC that shows `output` to (x, y), keeping its mode.
tl::expected<void, std::string> move_output(Display* dpy, x11::ErrorTrap& trap, RROutput output, std::int64_t x,
                                            std::int64_t y) {
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
  if (!res) return tl::unexpected(std::string("the X server gives no screen resources"));
  std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)> owner(res, &XRRFreeScreenResources);
  XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, output);
  if (!oi) return tl::unexpected(std::string("the display's output is gone"));
  const RRCrtc crtc = oi->crtc;
  XRRFreeOutputInfo(oi);
  if (crtc == None) return tl::unexpected(std::string("the display's output shows nothing"));
  XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, res, crtc);
  if (!ci) return tl::unexpected(std::string("the display's CRTC is gone"));
  const Status status = XRRSetCrtcConfig(dpy, res, crtc, CurrentTime, static_cast<int>(x), static_cast<int>(y),
                                         ci->mode, ci->rotation, ci->outputs, ci->noutput);
  XRRFreeCrtcInfo(ci);
  if (auto err = trap.check("moving a display's output")) return tl::unexpected(*err);
  if (status != Success) return tl::unexpected(std::string("the X server refused to move the display's output"));
  return {};
}

}  // namespace

tl::expected<void, std::string> move_virtual(Display* dpy, x11::ErrorTrap& trap, const VirtualMonitor& v,
                                             std::int64_t x, std::int64_t y, const ScreenSize& ref) {
  if (v.output) {
    if (auto moved = move_output(dpy, trap, *v.output, x, y); !moved) return moved;
  }
  // The server does not take a monitor under a name it has: the old one
  // goes first, and comes back where it was when the new one is refused.
  XRRDeleteMonitor(dpy, DefaultRootWindow(dpy), v.atom);
  const bool made = set_monitor(dpy, v.atom, x, y, v.info.width, v.info.height, v.output, ref);
  if (auto err = trap.check("moving a virtual display"); err || !made) {
    set_monitor(dpy, v.atom, v.info.x, v.info.y, v.info.width, v.info.height, v.output, ref);
    if (auto again = trap.check("restoring a virtual display")) KX_WARN(kLog, "{}", *again);
    if (v.output) (void)move_output(dpy, trap, *v.output, v.info.x, v.info.y);
    return tl::unexpected(err.value_or("out of memory for a RandR monitor"));
  }
  return {};
}

void fit_screen_to_monitors(Display* dpy, x11::ErrorTrap& trap) {
  const ScreenSize size = screen_size(dpy);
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
    KX_WARN(kLog, "could not shrink the screen to {}x{}: {}", w, h, *err);
}

}  // namespace kx::platform::randr
