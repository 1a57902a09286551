#pragma once
// The desktop's monitors and the capture-target picker. On Linux both come
// from the X server: monitors are RandR outputs (the output's id stays the
// same while the server runs), the picker lets the user click a window or a
// monitor. Without a display both answer "nothing" rather than failing.
//
// Thread: each call opens its own display connection; any thread may call.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
  bool operator==(const MonitorInfo&) const = default;
};

class MonitorSource {
 public:
  virtual ~MonitorSource() = default;
  virtual std::vector<MonitorInfo> list() = 0;
};

/// Monitors of the X server named by $DISPLAY.
class RandrMonitors final : public MonitorSource {
 public:
  std::vector<MonitorInfo> list() override;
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
  /// Blocks until the user picks or cancels; none when cancelled.
  virtual std::optional<PickedTarget> pick() = 0;
};

/// Click-to-pick on the X server: the pointer becomes a cross; a left click
/// picks the window under it (the monitor when it is the desktop), Escape or
/// another button cancels.
class X11TargetPicker final : public TargetPicker {
 public:
  std::optional<PickedTarget> pick() override;
};

/// Answers queued picks in order, then none.
class ScriptedPicker final : public TargetPicker {
 public:
  void push(std::optional<PickedTarget> t) {
    std::lock_guard lock(mutex_);
    picks_.push_back(std::move(t));
  }
  std::optional<PickedTarget> pick() override {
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
