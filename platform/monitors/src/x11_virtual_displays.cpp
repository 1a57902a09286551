// Virtual displays on the X server: RandR 1.5 monitors of ours, each on a
// free output with a mode of its own where the server has one.
//
// A free output is one that shows nothing, has a CRTC that shows nothing,
// and is disconnected or marked as ours by an earlier virtual display (some
// drivers, Xorg's dummy driver among them, report an output as connected
// once it has shown a picture). Its mode and its mark carry the display's
// device name ("KELMOXR-VIRTUAL-<number>"), so that what a killed process
// left is found again by name.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include <fmt/format.h>

#include "base/log.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_x11/display.hpp"
#include "randr.hpp"

namespace kx::platform {

namespace {

using namespace randr;
using x11::DisplayPtr;
using x11::ErrorTrap;
using x11::open_display;
using ResourcesPtr = std::unique_ptr<XRRScreenResources, decltype(&XRRFreeScreenResources)>;

/// The output property that marks an output as one a virtual display drove;
/// its value is the display's device name.
constexpr const char* kMarkProperty = "KELMOXR_VIRTUAL_DISPLAY";

std::string no_display_text() {
  std::string text = x11::no_display_text("for virtual displays");
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

ResourcesPtr resources(Display* dpy) {
  return ResourcesPtr(XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy)), &XRRFreeScreenResources);
}

/// The device name the output's mark names; none without a mark.
std::optional<std::string> output_mark(Display* dpy, RROutput output) {
  const Atom mark = XInternAtom(dpy, kMarkProperty, True);
  if (mark == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XRRGetOutputProperty(dpy, output, mark, 0, 64, False, False, XA_STRING, &type, &format, &n, &after, &data) !=
      Success)
    return std::nullopt;
  std::optional<std::string> name;
  if (data && type == XA_STRING && format == 8) name = std::string(reinterpret_cast<const char*>(data), n);
  if (data) XFree(data);
  return name;
}

void set_output_mark(Display* dpy, RROutput output, const std::string& device) {
  XRRChangeOutputProperty(dpy, output, XInternAtom(dpy, kMarkProperty, False), XA_STRING, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(device.data()), static_cast<int>(device.size()));
}

/// A mode of `width` x `height` at `hz` (reduced blanking), named `name`.
RRMode create_mode(Display* dpy, const std::string& name, std::uint32_t width, std::uint32_t height, float hz) {
  XRRModeInfo* info = XRRAllocModeInfo(name.c_str(), static_cast<int>(name.size()));
  if (!info) return None;
  info->width = width;
  info->height = height;
  info->hSyncStart = width + 48;
  info->hSyncEnd = width + 80;
  info->hTotal = width + 160;
  info->vSyncStart = height + 3;
  info->vSyncEnd = height + 8;
  info->vTotal = height + 31;
  const double rate = hz > 0 && hz <= 1000 ? hz : 60.0;
  info->dotClock = static_cast<unsigned long>(static_cast<double>(info->hTotal) * info->vTotal * rate);
  info->modeFlags = RR_HSyncPositive | RR_VSyncNegative;
  const RRMode mode = XRRCreateMode(dpy, DefaultRootWindow(dpy), info);
  XRRFreeModeInfo(info);
  return mode;
}

/// The modes the server has under one of our device names.
std::vector<RRMode> our_modes(const XRRScreenResources& res, std::optional<std::string_view> device = std::nullopt) {
  std::vector<RRMode> out;
  for (int i = 0; i < res.nmode; ++i) {
    const XRRModeInfo& m = res.modes[i];
    const std::string_view name(m.name ? m.name : "", static_cast<std::size_t>(m.nameLength));
    const auto ours = parse_virtual_monitor_name(name);
    if (ours && ours->name == name && (!device || name == *device)) out.push_back(m.id);
  }
  return out;
}

/// An output and a CRTC that a virtual display may take.
struct FreeOutput {
  RROutput output = None;
  RRCrtc crtc = None;
};

std::optional<FreeOutput> find_free_output(Display* dpy, const XRRScreenResources& res,
                                           const std::set<RROutput>& taken) {
  auto crtc_is_free = [&](RRCrtc crtc) {
    XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, const_cast<XRRScreenResources*>(&res), crtc);
    if (!ci) return false;
    const bool free = ci->mode == None && ci->noutput == 0;
    XRRFreeCrtcInfo(ci);
    return free;
  };
  for (int i = 0; i < res.noutput; ++i) {
    const RROutput output = res.outputs[i];
    if (taken.count(output) != 0) continue;
    XRROutputInfo* oi = XRRGetOutputInfo(dpy, const_cast<XRRScreenResources*>(&res), output);
    if (!oi) continue;
    std::optional<FreeOutput> found;
    const bool usable = oi->crtc == None && (oi->connection != RR_Connected || output_mark(dpy, output));
    for (int c = 0; usable && !found && c < oi->ncrtc; ++c)
      if (crtc_is_free(oi->crtcs[c])) found = FreeOutput{output, oi->crtcs[c]};
    XRRFreeOutputInfo(oi);
    if (found) return found;
  }
  return std::nullopt;
}

/// Turns the output's CRTC off when it shows one of our modes, and drops our
/// modes from the output and the server (those of `device` only, when
/// given). True when a picture was turned off. Only logs on failure: the
/// display is gone either way.
bool release_output(Display* dpy, ErrorTrap& trap, RROutput output, std::optional<std::string_view> device) {
  ResourcesPtr res = resources(dpy);
  if (!res) return false;
  const std::vector<RRMode> modes = our_modes(*res, device);
  bool turned_off = false;
  if (XRROutputInfo* oi = XRRGetOutputInfo(dpy, res.get(), output)) {
    if (oi->crtc != None) {
      XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, res.get(), oi->crtc);
      if (ci && std::find(modes.begin(), modes.end(), ci->mode) != modes.end()) {
        turned_off = XRRSetCrtcConfig(dpy, res.get(), oi->crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0) ==
                     Success;
        if (!turned_off) KX_WARN(kLog, "the X server refused to turn off the output of a virtual display");
      }
      if (ci) XRRFreeCrtcInfo(ci);
    }
    for (int m = 0; m < oi->nmode; ++m)
      if (std::find(modes.begin(), modes.end(), oi->modes[m]) != modes.end()) XRRDeleteOutputMode(dpy, output, oi->modes[m]);
    XRRFreeOutputInfo(oi);
  }
  for (RRMode mode : modes) XRRDestroyMode(dpy, mode);
  if (auto err = trap.check("releasing a virtual display's output")) KX_WARN(kLog, "{}", *err);
  return turned_off;
}

/// Shows a `spec`-sized picture at (x, 0) on a free output; none (and
/// nothing changed) when the server has no free output or refuses.
std::optional<RROutput> drive_free_output(Display* dpy, ErrorTrap& trap, const std::string& device,
                                          const VirtualDisplaySpec& spec, std::int64_t x,
                                          const std::set<RROutput>& taken) {
  ResourcesPtr res = resources(dpy);
  if (!res) return std::nullopt;
  const auto free = find_free_output(dpy, *res, taken);
  if (!free) {
    KX_INFO(kLog, "the X server has no free output for virtual display {}", device);
    return std::nullopt;
  }
  // A mode of this name left by a killed process goes first.
  for (RRMode stale : our_modes(*res, device)) XRRDestroyMode(dpy, stale);
  (void)trap.check("dropping a stale mode");
  const RRMode mode = create_mode(dpy, device, spec.width, spec.height, spec.refresh_rate);
  if (auto err = trap.check("creating a mode"); err || mode == None) {
    KX_WARN(kLog, "cannot create a {}x{} mode for virtual display {}: {}", spec.width, spec.height, device,
            err.value_or("out of memory"));
    return std::nullopt;
  }
  XRRAddOutputMode(dpy, free->output, mode);
  set_output_mark(dpy, free->output, device);
  res = resources(dpy);  // newer timestamps after the changes
  RROutput output = free->output;
  const Status status = res ? XRRSetCrtcConfig(dpy, res.get(), free->crtc, CurrentTime, static_cast<int>(x), 0, mode,
                                               RR_Rotate_0, &output, 1)
                            : BadImplementation;
  const auto err = trap.check("showing a virtual display on an output");
  if (err || status != Success) {
    KX_WARN(kLog, "the X server refused an output for virtual display {}: {}", device,
            err.value_or("the CRTC was not set"));
    release_output(dpy, trap, free->output, device);
    return std::nullopt;
  }
  return free->output;
}

/// After `removed` went: moves the virtual displays right of it left by its
/// width where `gap_can_close` allows. Gives the displays that moved, where
/// they were.
std::vector<MonitorInfo> close_gap(Display* dpy, ErrorTrap& trap, const MonitorInfo& removed) {
  std::vector<MonitorInfo> remaining;
  for (const auto& s : server_monitors(dpy)) {
    MonitorInfo m = parse_virtual_monitor_name(s.name).value_or(MonitorInfo{});
    m.x = s.x;
    m.y = s.y;
    m.width = s.width;
    m.height = s.height;
    remaining.push_back(std::move(m));
  }
  std::vector<MonitorInfo> moved;
  if (!gap_can_close(removed, remaining)) return moved;
  const ScreenSize size = screen_size(dpy);
  for (const auto& v : virtual_monitors(dpy)) {
    if (v.info.x < std::int64_t{removed.x} + removed.width) continue;
    if (auto done = move_virtual(dpy, trap, v, v.info.x - std::int64_t{removed.width}, v.info.y, size); !done) {
      KX_WARN(kLog, "could not move virtual display {} into the gap: {}", v.info.id, done.error());
      continue;
    }
    moved.push_back(v.info);
  }
  return moved;
}

/// Whether the rectangle reaches the screen's right or bottom edge.
bool reaches_edge(const MonitorInfo& m, const ScreenSize& size) {
  return std::int64_t{m.x} + m.width >= size.width || std::int64_t{m.y} + m.height >= size.height;
}

/// Removes one virtual display (grab held), closes its gap and shrinks the
/// screen back when it grew for what is gone.
tl::expected<void, std::string> remove_locked(Display* dpy, ErrorTrap& trap, const VirtualMonitor& v) {
  XRRDeleteMonitor(dpy, DefaultRootWindow(dpy), v.atom);
  if (auto err = trap.check("deleting the monitor"))
    return tl::unexpected(fmt::format("The X server refused to remove virtual display {} ({})", v.info.id, *err));
  if (v.output) release_output(dpy, trap, *v.output, v.info.name);
  const ScreenSize size = screen_size(dpy);
  bool at_edge = reaches_edge(v.info, size);
  for (const auto& m : close_gap(dpy, trap, v.info)) at_edge = at_edge || reaches_edge(m, size);
  if (at_edge) fit_screen_to_monitors(dpy, trap);
  return {};
}

}  // namespace

std::vector<std::uint32_t> RandrMonitors::ids() {
  DisplayPtr dpy = open_display();
  if (!dpy || !has_randr(dpy.get(), 5)) return {};
  ErrorTrap trap(dpy.get());
  std::vector<std::uint32_t> out;
  for (const auto& v : virtual_monitors(dpy.get())) out.push_back(v.info.id);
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
  const std::set<RROutput> driven = virtual_outputs(virtual_monitors(d));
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
  const std::string name = virtual_monitor_name(number, spec.refresh_rate, spec.name);
  const std::string device = parse_virtual_monitor_name(name)->name;
  const std::optional<RROutput> output = drive_free_output(d, trap, device, spec, x, driven);
  auto undo = [&] {
    if (output) release_output(d, trap, *output, device);
    if (!grow) return;
    XRRSetScreenSize(d, root, size.width, size.height, size.mm_width, size.mm_height);
    if (auto err = trap.check("shrinking the screen back")) KX_WARN(kLog, "{}", *err);
  };

  const Atom atom = XInternAtom(d, name.c_str(), False);
  if (!set_monitor(d, atom, x, 0, spec.width, spec.height, output, size)) {
    undo();
    return tl::unexpected(std::string("Out of memory for a RandR monitor"));
  }
  if (auto err = trap.check("defining the monitor")) {
    undo();
    return tl::unexpected(fmt::format("The X server refused the virtual display's monitor ({})", *err));
  }

  // Hand out only what the server really lists.
  for (auto& v : virtual_monitors(d))
    if (v.info.id == kVirtualIdBase + number) return v.info;
  undo();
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
  for (const auto& v : virtual_monitors(d))
    if (v.info.id == id) return remove_locked(d, trap, v);
  if (auto err = trap.check("reading the monitors")) return tl::unexpected(*err);
  return {};
}

tl::expected<void, std::string> RandrMonitors::remove_all() {
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) return {};
  DisplayPtr dpy = open_display();
  if (!dpy) return tl::unexpected(no_display_text());
  Display* d = dpy.get();
  if (!has_randr(d, 5)) return {};
  ErrorTrap trap(d);
  ServerGrab grab(d);
  tl::expected<void, std::string> result;
  std::vector<std::uint32_t> ids;
  for (const auto& v : virtual_monitors(d)) ids.push_back(v.info.id);
  for (std::uint32_t id : ids) {
    // Read again each time: closing a gap moves the ones that remain.
    for (const auto& v : virtual_monitors(d)) {
      if (v.info.id != id) continue;
      KX_INFO(kLog, "removing virtual display {} ({})", v.info.id, v.info.friendly_name);
      if (auto done = remove_locked(d, trap, v); !done && result) result = done;
    }
  }
  // Outputs marked as ours that no monitor of ours names any more, left by a
  // process killed between its steps: a mode of ours on them goes off.
  if (ResourcesPtr res = resources(d)) {
    const std::set<RROutput> driven = virtual_outputs(virtual_monitors(d));
    bool released = false;
    for (int i = 0; i < res->noutput; ++i) {
      const RROutput output = res->outputs[i];
      if (driven.count(output) != 0 || !output_mark(d, output)) continue;
      if (release_output(d, trap, output, std::nullopt)) released = true;
    }
    if (released) fit_screen_to_monitors(d, trap);
  }
  if (auto err = trap.check("removing the virtual displays"); err && result) result = tl::unexpected(*err);
  return result;
}

}  // namespace kx::platform
