// Display positions: the display-settings API over RandR.

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>

#include "base/log.hpp"
#include "platform_monitors/display_config.hpp"
#include "platform_x11/display.hpp"
#include "randr.hpp"

namespace kx::platform {
namespace {

using namespace randr;
using x11::DisplayPtr;
using x11::ErrorTrap;
using x11::open_display;

/// What one attached output shows: its CRTC and the CRTC's place.
struct PlacedOutput {
  std::string name;
  RRCrtc crtc = None;
  DisplaySettings settings;
};

/// The attached outputs, but those that virtual displays of ours drive.
std::vector<PlacedOutput> placed_outputs(Display* dpy, XRRScreenResources* res, const std::set<RROutput>& skip) {
  std::vector<PlacedOutput> out;
  for (int i = 0; i < res->noutput; ++i) {
    if (skip.count(res->outputs[i]) != 0) continue;
    XRROutputInfo* oi = XRRGetOutputInfo(dpy, res, res->outputs[i]);
    if (!oi) continue;
    if (oi->crtc != None) {
      if (XRRCrtcInfo* ci = XRRGetCrtcInfo(dpy, res, oi->crtc)) {
        out.push_back({output_name(*oi), oi->crtc, DisplaySettings{ci->x, ci->y, ci->width, ci->height}});
        XRRFreeCrtcInfo(ci);
      }
    }
    XRRFreeOutputInfo(oi);
  }
  return out;
}

std::vector<VirtualMonitor> virtuals_of(Display* dpy) {
  return has_randr(dpy, 5) ? virtual_monitors(dpy) : std::vector<VirtualMonitor>{};
}

}  // namespace

std::vector<DisplayDevice> RandrDisplayConfig::devices() {
  DisplayPtr dpy = open_display();
  if (!dpy || !has_randr(dpy.get(), 2)) return {};
  Display* d = dpy.get();
  ErrorTrap trap(d);
  const auto virtuals = virtuals_of(d);
  const auto driven = virtual_outputs(virtuals);
  std::vector<DisplayDevice> out;
  if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d))) {
    for (int i = 0; i < res->noutput; ++i) {
      if (driven.count(res->outputs[i]) != 0) continue;
      XRROutputInfo* oi = XRRGetOutputInfo(d, res, res->outputs[i]);
      if (!oi) continue;
      DisplayDevice device;
      device.name = output_name(*oi);
      device.attached = oi->crtc != None;
      device.description = output_edid_name(d, res->outputs[i]).value_or(device.name);
      out.push_back(std::move(device));
      XRRFreeOutputInfo(oi);
    }
    XRRFreeScreenResources(res);
  }
  for (const auto& v : virtuals) out.push_back({v.info.name, v.info.friendly_name, true});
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
  const auto virtuals = virtuals_of(d);
  std::optional<DisplaySettings> found;
  if (XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d))) {
    for (const auto& o : placed_outputs(d, res, virtual_outputs(virtuals)))
      if (o.name == device) found = o.settings;
    XRRFreeScreenResources(res);
  }
  for (const auto& v : virtuals)
    if (!found && v.info.name == device) found = DisplaySettings{v.info.x, v.info.y, v.info.width, v.info.height};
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

void RandrDisplayConfig::keep_in_place(std::string_view device) {
  std::lock_guard lock(mutex_);
  keep_ = std::string(device);
}

int RandrDisplayConfig::apply() {
  std::map<std::string, std::pair<std::int32_t, std::int32_t>, std::less<>> stored;
  std::optional<std::string> keep;
  {
    std::lock_guard lock(mutex_);
    stored.swap(stored_);
    keep.swap(keep_);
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

  // Every picture of the desktop, where it is asked to be: the CRTCs of the
  // outputs (clones move together; the last request wins), then our
  // virtual displays.
  auto request = [&](std::string_view name) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
    auto it = stored.find(name);
    if (it == stored.end()) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>{it->second.first, it->second.second};
  };
  const std::vector<VirtualMonitor> virtuals = virtuals_of(d);
  std::vector<RRCrtc> crtcs;
  std::vector<ArrangedDisplay> displays;
  for (const auto& o : placed_outputs(d, res, virtual_outputs(virtuals))) {
    auto at = std::find(crtcs.begin(), crtcs.end(), o.crtc);
    if (at == crtcs.end()) {
      crtcs.push_back(o.crtc);
      displays.push_back({o.name, o.settings.x, o.settings.y, o.settings.width, o.settings.height, request(o.name)});
      continue;
    }
    ArrangedDisplay& clone = displays[static_cast<std::size_t>(at - crtcs.begin())];
    if (auto r = request(o.name)) clone.requested = r;
    if (keep && o.name == *keep) clone.name = o.name;
  }
  for (const auto& v : virtuals)
    displays.push_back({v.info.name, v.info.x, v.info.y, v.info.width, v.info.height, request(v.info.name)});
  if (trap.check("reading the display layout")) return kDispChangeFailed;
  if (displays.empty()) return kDispChangeSuccessful;

  const auto placed = arrange_displays(displays, keep);
  std::int64_t need_w = 0, need_h = 0;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    need_w = std::max<std::int64_t>(need_w, placed[i].first + displays[i].width);
    need_h = std::max<std::int64_t>(need_h, placed[i].second + displays[i].height);
  }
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
  auto moves = [&](std::size_t i) { return placed[i] != std::pair{displays[i].x, displays[i].y}; };
  for (std::size_t i = 0; i < crtcs.size(); ++i) {
    if (!moves(i)) continue;
    XRRCrtcInfo* ci = XRRGetCrtcInfo(d, res, crtcs[i]);
    if (!ci) return kDispChangeFailed;
    const Status status = XRRSetCrtcConfig(d, res, crtcs[i], CurrentTime, static_cast<int>(placed[i].first),
                                           static_cast<int>(placed[i].second), ci->mode, ci->rotation, ci->outputs,
                                           ci->noutput);
    XRRFreeCrtcInfo(ci);
    if (auto err = trap.check("moving a display"); err || status != Success) {
      KX_WARN(kLog, "{}", err.value_or("the X server refused to move a display"));
      return kDispChangeFailed;
    }
  }
  for (std::size_t i = 0; i < virtuals.size(); ++i) {
    const std::size_t at = crtcs.size() + i;
    if (!moves(at)) continue;
    if (auto moved = move_virtual(d, trap, virtuals[i], placed[at].first, placed[at].second, size); !moved) {
      KX_WARN(kLog, "{}", moved.error());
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
