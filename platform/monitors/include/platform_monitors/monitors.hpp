#pragma once
// The desktop's monitors, virtual displays and the capture-target picker.
// On Linux all come from the X server: monitors are the RandR outputs that
// show a picture, whatever the driver says of what is plugged in (the
// output's id stays the same while the server runs); a virtual display is a
// RandR 1.5 monitor of ours, the screen grown to hold it. Where the server
// has a disconnected output with a free CRTC (the usual headless-monitor
// set-up), the display drives it with a mode made for its size, so that it
// is scanned out like a real monitor and the pointer can enter it; where it
// has none, the monitor lies over bare screen area: it can be captured and
// shown, but a server that keeps the pointer on its outputs' pictures never
// lets the pointer in. The picker lets the user click a window or a
// monitor. Without a display the listing and the picker answer "nothing"
// rather than failing, and adding a virtual display fails with a text.
//
// Thread: each call opens its own display connection; any thread may call.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace kx::platform {

struct MonitorInfo {
  std::uint32_t id = 0;
  std::string name;           // output name ("HDMI-1")
  std::string friendly_name;  // the monitor's own name (EDID), else the output name
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float rotation = 0;         // degrees
  float refresh_rate = 0;     // Hz
  bool is_primary = false;
  double scale_factor = 1.0;
  /// Scanned out by an output of the server. False only for a virtual
  /// display over bare screen area, which the pointer cannot enter.
  bool has_output = true;
  bool operator==(const MonitorInfo&) const = default;
};

/// Every display of the desktop, the virtual ones included.
class MonitorSource {
 public:
  virtual ~MonitorSource() = default;
  virtual std::vector<MonitorInfo> list() = 0;
};

/// What a new virtual display should be.
struct VirtualDisplaySpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float refresh_rate = 60;
  std::string name;  // shown as the display's friendly name
};

/// Adds and removes virtual displays; each is then listed by the desktop's
/// `MonitorSource` with the id that `add` gave.
class VirtualDisplayHost {
 public:
  virtual ~VirtualDisplayHost() = default;
  /// Adds a display to the right of the desktop. Errors: a text saying why
  /// the desktop cannot hold it; nothing was added then.
  virtual tl::expected<MonitorInfo, std::string> add(const VirtualDisplaySpec& spec) = 0;
  /// Removes one; an id that is not a virtual display of ours is no error.
  /// The virtual displays right of it move left to close the gap where
  /// nothing else stands there.
  virtual tl::expected<void, std::string> remove(std::uint32_t id) = 0;
  /// The ids of the virtual displays there are now, in id order.
  virtual std::vector<std::uint32_t> ids() = 0;
  /// Removes every virtual display, also what an earlier process that was
  /// killed left of its own. Each is tried; the first failure is reported.
  virtual tl::expected<void, std::string> remove_all();
};

/// Ids of virtual displays: `kVirtualIdBase` + their number (from 1), far
/// above any X resource id, so they never meet an output's id.
inline constexpr std::uint32_t kVirtualIdBase = 0x7f000000;
inline constexpr std::uint32_t kMaxVirtualNumber = 0x00ffffff;
/// Friendly names are cut to this many bytes (at a character boundary).
inline constexpr std::size_t kMaxVirtualNameBytes = 128;

/// The RandR monitor name that carries a virtual display of ours:
/// "KELMOXR-VIRTUAL-<number>:<refresh rate>:<friendly name>". The server
/// keeps nothing else about such a monitor, so the name holds what the
/// listing shows; it survives this process like a driver's display would.
std::string virtual_monitor_name(std::uint32_t number, float refresh_rate, std::string_view friendly_name);
/// Reads such a name back into id, name ("KELMOXR-VIRTUAL-<number>"),
/// friendly name and refresh rate; none for a name that is not ours.
std::optional<MonitorInfo> parse_virtual_monitor_name(std::string_view atom_name);

/// The first column right of every monitor (0 for none): where a new
/// virtual display goes, at the top.
std::int64_t right_edge(const std::vector<MonitorInfo>& monitors);

/// Whether, once `removed` is gone, the virtual displays right of it may
/// move left by its width to close the gap: no remaining monitor stands in
/// its column, and only virtual displays stand right of it.
bool gap_can_close(const MonitorInfo& removed, const std::vector<MonitorInfo>& remaining);

/// The X server named by $DISPLAY: its RandR outputs and our RandR
/// monitors; virtual displays as RandR 1.5 monitors, on a free output where
/// there is one.
class RandrMonitors final : public MonitorSource, public VirtualDisplayHost {
 public:
  std::vector<MonitorInfo> list() override;
  tl::expected<MonitorInfo, std::string> add(const VirtualDisplaySpec& spec) override;
  tl::expected<void, std::string> remove(std::uint32_t id) override;
  std::vector<std::uint32_t> ids() override;
  /// Also turns off outputs that still show a mode of ours without a
  /// monitor of ours on them, and drops such modes.
  tl::expected<void, std::string> remove_all() override;
};

/// Virtual displays kept in memory on top of another source's monitors, for
/// tests that run without an X server.
class InMemoryVirtualDisplays final : public MonitorSource, public VirtualDisplayHost {
 public:
  explicit InMemoryVirtualDisplays(std::shared_ptr<MonitorSource> physical) : physical_(std::move(physical)) {}
  std::vector<MonitorInfo> list() override;
  tl::expected<MonitorInfo, std::string> add(const VirtualDisplaySpec& spec) override;
  tl::expected<void, std::string> remove(std::uint32_t id) override;
  std::vector<std::uint32_t> ids() override;

 private:
  std::shared_ptr<MonitorSource> physical_;
  std::mutex mutex_;
  std::uint32_t next_number_ = 1;           // guarded by mutex_
  std::vector<MonitorInfo> displays_;       // guarded by mutex_
};

/// A fixed list set by a test.
class ScriptedMonitors final : public MonitorSource {
 public:
  explicit ScriptedMonitors(std::vector<MonitorInfo> monitors = {}) : monitors_(std::move(monitors)) {}
  void set(std::vector<MonitorInfo> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
  }
  std::vector<MonitorInfo> list() override {
    std::lock_guard lock(mutex_);
    return monitors_;
  }

 private:
  std::mutex mutex_;
  std::vector<MonitorInfo> monitors_;  // guarded by mutex_
};

/// What the user picked: a top-level window or a whole monitor.
struct PickedTarget {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> position;
  bool is_window = false;
  bool operator==(const PickedTarget&) const = default;
};

class TargetPicker {
 public:
  virtual ~TargetPicker() = default;
  /// Blocks until the user picks or cancels, or `stop` is requested; none
  /// when cancelled or stopped.
  virtual std::optional<PickedTarget> pick(std::stop_token stop) = 0;
};

/// Click-to-pick on the X server: the pointer becomes a cross; a left click
/// picks the window under it (the monitor when it is the desktop), Escape or
/// another button cancels. The window's title is its _NET_WM_NAME, else its
/// WM_NAME, always handed out as valid UTF-8.
class X11TargetPicker final : public TargetPicker {
 public:
  std::optional<PickedTarget> pick(std::stop_token stop) override;
};

/// Answers queued picks in order, then none.
class ScriptedPicker final : public TargetPicker {
 public:
  void push(std::optional<PickedTarget> t) {
    std::lock_guard lock(mutex_);
    picks_.push_back(std::move(t));
  }
  std::optional<PickedTarget> pick(std::stop_token) override {
    std::lock_guard lock(mutex_);
    if (picks_.empty()) return std::nullopt;
    auto t = std::move(picks_.front());
    picks_.erase(picks_.begin());
    return t;
  }

 private:
  std::mutex mutex_;
  std::vector<std::optional<PickedTarget>> picks_;  // guarded by mutex_
};

/// The monitor's own name from an EDID block (descriptor 0xFC), if any.
std::optional<std::string> edid_monitor_name(const std::uint8_t* edid, std::size_t size);

}  // namespace kx::platform
