#pragma once
// Test support for tests under Xorg with the dummy video driver
// (scripts/xorg-run): 16 outputs DUMMY0 to DUMMY15, each with a CRTC of its
// own. Shapes the desktop with RandR calls of the test's own and drives the
// pointer through XTest, the way a user's hand would.
//
// The dummy driver reports an output as connected once it has shown a
// picture and the outputs were probed, and then never again as
// disconnected, so an output a test turns on is not free for a virtual
// display for the rest of that server's life: tests take their "physical"
// monitors from the last outputs (DUMMY15 downwards), and a case that takes
// every free output runs last.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <ostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/x11_desktop.hpp"

namespace kx::platform::xorg_test {

using x11_test::screen_size;
using x11_test::server_monitors;
using x11_test::test_display;

using Resources = std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)>;

inline Resources resources(Display* d) {
  return Resources(XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d)), &XRRFreeScreenResources);
}

struct Output {
  RROutput id = None;
  std::string name;
  RRCrtc crtc = None;           // the CRTC showing it; None when off
  RRCrtc possible_crtc = None;  // its first possible CRTC
  bool connected = false;
};

inline std::vector<Output> outputs(Display* d) {
  std::vector<Output> out;
  Resources res = resources(d);
  for (int i = 0; res && i < res->noutput; ++i) {
    XRROutputInfo* oi = XRRGetOutputInfo(d, res.get(), res->outputs[i]);
    if (!oi) continue;
    out.push_back({res->outputs[i], std::string(oi->name, static_cast<std::size_t>(oi->nameLen)), oi->crtc,
                   oi->ncrtc > 0 ? oi->crtcs[0] : None, oi->connection == RR_Connected});
    XRRFreeOutputInfo(oi);
  }
  return out;
}

inline Output output_named(Display* d, const std::string& name) {
  for (auto& o : outputs(d))
    if (o.name == name) return o;
  throw std::runtime_error("the X server has no output " + name);
}

/// The CRTC's rectangle; none when it shows nothing.
struct Rect {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
inline void PrintTo(const Rect& r, std::ostream* os) { *os << r.width << "x" << r.height << "+" << r.x << "+" << r.y; }
inline std::optional<Rect> crtc_rect(Display* d, RRCrtc crtc) {
  if (crtc == None) return std::nullopt;
  Resources res = resources(d);
  XRRCrtcInfo* ci = XRRGetCrtcInfo(d, res.get(), crtc);
  if (!ci) return std::nullopt;
  std::optional<Rect> r;
  if (ci->mode != None) r = Rect{ci->x, ci->y, ci->width, ci->height};
  XRRFreeCrtcInfo(ci);
  return r;
}

/// Turns every output but DUMMY0 off, puts DUMMY0's 1920x1080 picture at
/// (0, 0), removes every monitor that a client defined and makes the screen
/// 1920x1080.
inline void reset_desktop(Display* d) {
  Window root = DefaultRootWindow(d);
  for (const auto& m : server_monitors(d, false))
    if (!m.automatic) XRRDeleteMonitor(d, root, XInternAtom(d, m.name.c_str(), False));
  XSync(d, False);
  for (const auto& o : outputs(d)) {
    if (o.name == "DUMMY0" || o.crtc == None) continue;
    Resources res = resources(d);
    XRRSetCrtcConfig(d, res.get(), o.crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
  }
  const Output first = output_named(d, "DUMMY0");
  {
    Resources res = resources(d);
    RROutput id = first.id;
    const RRMode mode = x11_test::mode_of(d, res.get(), 1920, 1080);
    XRRAddOutputMode(d, id, mode);
    XSync(d, False);
    res = resources(d);
    if (XRRSetCrtcConfig(d, res.get(), first.possible_crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, &id, 1) != Success)
      throw std::runtime_error("the X server refused DUMMY0's picture");
  }
  XRRSetScreenSize(d, root, 1920, 1080, 508, 286);
  XRRSetOutputPrimary(d, root, first.id);
  XSync(d, False);
  if (screen_size(d) != x11_test::Size{1920, 1080}) throw std::runtime_error("the X server kept a larger screen");
}

/// Shows a `width` x `height` picture on the output at (x, y), growing the
/// screen as needed: a monitor of the desktop, as a user's would be.
inline void show_on_output(Display* d, const std::string& name, unsigned width, unsigned height, int x, int y) {
  Window root = DefaultRootWindow(d);
  const auto size = screen_size(d);
  const unsigned need_w = std::max(size.width, x + width), need_h = std::max(size.height, y + height);
  if (need_w != size.width || need_h != size.height)
    XRRSetScreenSize(d, root, static_cast<int>(need_w), static_cast<int>(need_h), static_cast<int>(need_w / 4),
                     static_cast<int>(need_h / 4));
  const Output o = output_named(d, name);
  Resources res = resources(d);
  const RRMode mode = x11_test::mode_of(d, res.get(), width, height);
  XRRAddOutputMode(d, o.id, mode);
  XSync(d, False);
  res = resources(d);
  RROutput id = o.id;
  if (XRRSetCrtcConfig(d, res.get(), o.possible_crtc, CurrentTime, x, y, mode, RR_Rotate_0, &id, 1) != Success)
    throw std::runtime_error("the X server refused a picture on " + name);
  // A full probe, after which the driver reports the output as connected,
  // as a plugged-in monitor is (GLFW, for one, lists only those).
  XRRFreeScreenResources(XRRGetScreenResources(d, root));
  XSync(d, False);
}

/// Clones DUMMY0's picture onto every output that shows nothing, so that no
/// CRTC is left free.
inline void take_every_free_output(Display* d) {
  for (const auto& o : outputs(d))
    if (o.crtc == None) show_on_output(d, o.name, 1920, 1080, 0, 0);
}

/// Moves the pointer through XTest, as a device would; where the server let
/// it go.
inline std::pair<int, int> move_pointer(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

}  // namespace kx::platform::xorg_test
