#pragma once
// RandR helpers shared by the monitor listing, the virtual displays and the
// display positions (not part of the module's interface).

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform_monitors/monitors.hpp"
#include "platform_x11/display.hpp"
#include "platform_x11/error_trap.hpp"

namespace kx::platform::randr {

inline constexpr std::string_view kLog = "platform::monitors";

/// Holds the server for one read-modify-write of the screen layout, so that
/// two changes never pick the same place or number.
using x11::ServerGrab;

/// The server has RandR 1.`need_minor` or later.
bool has_randr(Display* dpy, int need_minor);

/// The output's name as valid UTF-8.
std::string output_name(const XRROutputInfo& info);

/// The monitor's own name from the output's EDID, if any.
std::optional<std::string> output_edid_name(Display* dpy, RROutput output);

/// A RandR monitor as the server has it.
struct ServerMonitor {
  std::string name;
  Atom atom = None;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<RROutput> outputs;
};

/// Every active RandR monitor: the automatic ones of the outputs and those
/// that clients defined. Needs RandR 1.5.
std::vector<ServerMonitor> server_monitors(Display* dpy);

/// A virtual display of ours: the listing's record, its monitor's name and
/// the output it drives, if any.
struct VirtualMonitor {
  MonitorInfo info;
  Atom atom = None;
  std::optional<RROutput> output;
};

/// Our virtual displays among the server's monitors, in id order.
std::vector<VirtualMonitor> virtual_monitors(Display* dpy);
/// The outputs our virtual displays drive.
std::set<RROutput> virtual_outputs(const std::vector<VirtualMonitor>& virtuals);

struct ScreenSize {
  int width = 0, height = 0, mm_width = 0, mm_height = 0;
};
/// The screen's size as the server has it now.
ScreenSize screen_size(Display* dpy);
/// Millimetres for `pixels` at the screen's density (96 dpi when the server
/// reports no size).
int millimetres(int pixels, int ref_pixels, int ref_mm);
/// Sets the screen's size, keeping the density of `ref`.
void set_screen_size(Display* dpy, int width, int height, const ScreenSize& ref);

/// Defines (or redefines) a RandR monitor named `atom`. False when out of
/// memory; protocol errors end in the caller's trap.
bool set_monitor(Display* dpy, Atom atom, std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height,
                 std::optional<RROutput> output, const ScreenSize& ref);

/// Moves a virtual display: its output's CRTC when it drives one, and its
/// monitor. Errors: what the server refused; the monitor is back where it was
/// then.
tl::expected<void, std::string> move_virtual(Display* dpy, x11::ErrorTrap& trap, const VirtualMonitor& v,
                                             std::int64_t x, std::int64_t y, const ScreenSize& ref);

/// Shrinks the screen to what the remaining monitors need, within the
/// server's range. Only logs on failure.
void fit_screen_to_monitors(Display* dpy, x11::ErrorTrap& trap);

}  // namespace kx::platform::randr
