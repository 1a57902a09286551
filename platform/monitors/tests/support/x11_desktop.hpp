#pragma once
// Test support: shapes the desktop of the X server the test runs under
// (an Xvfb whose framebuffer is wider than the desktop, so that RandR can
// grow the screen) and reads back what the server has, through RandR calls
// of its own rather than the code under test.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx::platform::x11_test {

struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using XDisplay = std::unique_ptr<Display, DisplayCloser>;

inline XDisplay open_test_display() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) throw std::runtime_error("this test runs under an X server ($DISPLAY is not set)");
  XDisplay d(XOpenDisplay(name));
  if (!d) throw std::runtime_error(std::string("cannot open display ") + name);
  // A refused request fails the check that follows it, not the test program.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  return d;
}

/// One connection for the whole test program. Xvfb resets (and refuses
/// connections for a moment) whenever its last client leaves, so the tests
/// keep this one open until the program ends.
inline Display* test_display() {
  static Display* d = open_test_display().release();
  return d;
}

/// A monitor as the server lists it.
struct ServerMonitor {
  std::string name;
  bool primary = false;
  bool automatic = false;
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<RROutput> outputs;
};

inline std::vector<ServerMonitor> server_monitors(Display* d, bool active = true) {
  std::vector<ServerMonitor> out;
  int n = 0;
  XRRMonitorInfo* m = XRRGetMonitors(d, DefaultRootWindow(d), active ? True : False, &n);
  for (int i = 0; i < n; ++i) {
    ServerMonitor s;
    char* name = XGetAtomName(d, m[i].name);
    s.name = name ? name : "";
    if (name) XFree(name);
    s.primary = m[i].primary;
    s.automatic = m[i].automatic;
    s.x = m[i].x;
    s.y = m[i].y;
    s.width = m[i].width;
    s.height = m[i].height;
    s.outputs.assign(m[i].outputs, m[i].outputs + m[i].noutput);
    out.push_back(std::move(s));
  }
  if (m) XRRFreeMonitors(m);
  return out;
}

inline std::optional<ServerMonitor> server_monitor_named_like(Display* d, const std::string& prefix) {
  for (auto& m : server_monitors(d))
    if (m.name.rfind(prefix, 0) == 0) return m;
  return std::nullopt;
}

/// The monitors our virtual displays are, as the server lists them.
inline std::vector<ServerMonitor> virtual_display_monitors(Display* d) {
  std::vector<ServerMonitor> out;
  for (auto& m : server_monitors(d))
    if (m.name.rfind("KELMOXR-VIRTUAL-", 0) == 0) out.push_back(m);
  return out;
}

struct Size {
  unsigned width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

inline Size screen_size(Display* d) {
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &w, &h, &border, &depth);
  return {w, h};
}

/// A mode of `width` x `height` at 60 Hz, made when the server has none.
inline RRMode mode_of(Display* d, XRRScreenResources* res, unsigned width, unsigned height) {
  std::string name = "kx-test-" + std::to_string(width) + "x" + std::to_string(height);
  for (int i = 0; i < res->nmode; ++i)
    if (res->modes[i].name && name == res->modes[i].name) return res->modes[i].id;
  XRRModeInfo* info = XRRAllocModeInfo(name.c_str(), static_cast<int>(name.size()));
  info->width = width;
  info->height = height;
  info->hTotal = width + 280;
  info->hSyncStart = width + 88;
  info->hSyncEnd = width + 132;
  info->vTotal = height + 45;
  info->vSyncStart = height + 4;
  info->vSyncEnd = height + 9;
  info->dotClock = static_cast<unsigned long>(info->hTotal) * info->vTotal * 60;
  RRMode mode = XRRCreateMode(d, DefaultRootWindow(d), info);
  XRRFreeModeInfo(info);
  return mode;
}

/// Gives the server's first output a `width` x `height` picture at (x, y),
/// makes the screen just large enough for it, sets or clears the primary
/// output and removes every monitor that a client defined.
inline void prepare_desktop(Display* d, unsigned width, unsigned height, int x = 0, int y = 0, bool primary = true) {
  Window root = DefaultRootWindow(d);
  for (const auto& m : server_monitors(d, false))
    if (!m.automatic) XRRDeleteMonitor(d, root, XInternAtom(d, m.name.c_str(), False));
  XRRScreenResources* res = XRRGetScreenResources(d, root);
  if (!res || res->noutput < 1 || res->ncrtc < 1) throw std::runtime_error("the X server has no RandR output");
  RROutput output = res->outputs[0];
  RRMode mode = mode_of(d, res, width, height);
  XRRAddOutputMode(d, output, mode);  // refused harmlessly when it has it
  XSync(d, False);
  int min_w, min_h, max_w, max_h;
  XRRGetScreenSizeRange(d, root, &min_w, &min_h, &max_w, &max_h);
  XRRSetScreenSize(d, root, max_w, max_h, max_w / 4, max_h / 4);
  XSync(d, False);
  XRRScreenResources* now = XRRGetScreenResources(d, root);
  Status s = XRRSetCrtcConfig(d, now, now->crtcs[0], CurrentTime, x, y, mode, RR_Rotate_0, &output, 1);
  XRRFreeScreenResources(now);
  if (s != Success) throw std::runtime_error("the X server refused the test's output mode");
  int w = x + static_cast<int>(width), h = y + static_cast<int>(height);
  XRRSetScreenSize(d, root, w, h, w / 4, h / 4);  // 0.25 mm per pixel
  XRRSetOutputPrimary(d, root, primary ? output : None);
  XSync(d, False);
  XRRFreeScreenResources(res);
  if (screen_size(d) != Size{static_cast<unsigned>(w), static_cast<unsigned>(h)})
    throw std::runtime_error("the X server did not take the test's screen size");
}

}  // namespace kx::platform::x11_test
