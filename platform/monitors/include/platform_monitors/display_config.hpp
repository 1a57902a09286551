#pragma once
// The desktop's display devices and their positions: list the devices, read
// a device's current settings, store a new position for it and apply the
// stored changes at once (the display-settings API's way of moving
// monitors).
//
// RandrDisplayConfig serves the X server named by $DISPLAY: the devices are
// its RandR outputs (attached: showing a picture) followed by
// our virtual displays (RandR monitors, see monitors.hpp). X has no
// negative desktop coordinates: applying moves the requested arrangement as
// a whole (see `arrange_displays`), growing or shrinking the screen within
// the server's limits. Results are the display-settings API's codes, a
// negative one for a failure. ScriptedDisplayConfig is the test fake.
//
// Thread: each call opens its own display connection; the stored positions
// are guarded, so any thread may call.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx::platform {

// Result codes (DISP_CHANGE_*).
inline constexpr int kDispChangeSuccessful = 0;
inline constexpr int kDispChangeRestart = 1;
inline constexpr int kDispChangeFailed = -1;
inline constexpr int kDispChangeBadMode = -2;
inline constexpr int kDispChangeNotUpdated = -3;
inline constexpr int kDispChangeBadFlags = -4;
inline constexpr int kDispChangeBadParam = -5;

struct DisplayDevice {
  std::string name;         // the device's name: the output's, or the virtual display's
  std::string description;  // the device string: the monitor's own name, else the device's name
  bool attached = false;    // part of the desktop
  bool operator==(const DisplayDevice&) const = default;
};

/// The current settings of a device that positions are made from.
struct DisplaySettings {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const DisplaySettings&) const = default;
};

class DisplayConfig {
 public:
  virtual ~DisplayConfig() = default;
  /// Every display device, in the system's order; empty when they cannot be
  /// read.
  virtual std::vector<DisplayDevice> devices() = 0;
  /// None when the device is unknown or its settings cannot be read.
  virtual std::optional<DisplaySettings> current_settings(std::string_view device) = 0;
  /// Stores a new top-left corner for the device, to take effect at `apply`.
  virtual int store_position(std::string_view device, std::int32_t x, std::int32_t y) = 0;
  /// Asks the next `apply` to keep this device where it is, as far as the
  /// desktop's coordinates allow (see `arrange_displays`): the one that
  /// carries a window which must not be left behind.
  virtual void keep_in_place(std::string_view device) = 0;
  /// Applies every stored change at once.
  virtual int apply() = 0;
};

/// One picture of the desktop: where it is and, when asked for, where it is
/// to go.
struct ArrangedDisplay {
  std::string name;
  std::int64_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> requested;
};

/// Where each display goes on a desktop without negative coordinates: its
/// requested place (its current one when none is asked for), all moved by
/// one offset, so that the requested arrangement holds. The offset keeps
/// the display named `keep` where it is when that leaves no display at a
/// negative coordinate, and else moves it as little as that allows; without
/// `keep` (or when no display has that name) it puts the arrangement's
/// top-left corner at (0, 0). One position per display, in order.
std::vector<std::pair<std::int64_t, std::int64_t>> arrange_displays(const std::vector<ArrangedDisplay>& displays,
                                                                  std::optional<std::string_view> keep);

/// The X server named by $DISPLAY, through RandR.
class RandrDisplayConfig final : public DisplayConfig {
 public:
  std::vector<DisplayDevice> devices() override;
  std::optional<DisplaySettings> current_settings(std::string_view device) override;
  /// Errors: kDispChangeBadParam for a device that is not attached.
  int store_position(std::string_view device, std::int32_t x, std::int32_t y) override;
  void keep_in_place(std::string_view device) override;
  /// Errors: kDispChangeBadMode when the arrangement needs a larger screen
  /// than the server allows; kDispChangeFailed when there is no X display
  /// or the server refuses a change.
  int apply() override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<std::int32_t, std::int32_t>, std::less<>> stored_;  // guarded by mutex_
  std::optional<std::string> keep_;                                                    // guarded by mutex_
};

/// A fixed set of devices with scripted results; records what was stored
/// and applied.
class ScriptedDisplayConfig final : public DisplayConfig {
 public:
  struct Device {
    DisplayDevice device;
    std::optional<DisplaySettings> settings;  // none: reading them fails
    int store_result = kDispChangeSuccessful;
  };
  explicit ScriptedDisplayConfig(std::vector<Device> devices = {}, int apply_result = kDispChangeSuccessful)
      : devices_(std::move(devices)), apply_result_(apply_result) {}

  std::vector<DisplayDevice> devices() override {
    std::lock_guard lock(mutex_);
    std::vector<DisplayDevice> out;
    for (const auto& d : devices_) out.push_back(d.device);
    return out;
  }
  std::optional<DisplaySettings> current_settings(std::string_view name) override {
    std::lock_guard lock(mutex_);
    for (const auto& d : devices_)
      if (d.device.name == name) return d.settings;
    return std::nullopt;
  }
  int store_position(std::string_view name, std::int32_t x, std::int32_t y) override {
    std::lock_guard lock(mutex_);
    for (const auto& d : devices_) {
      if (d.device.name != name) continue;
      if (d.store_result >= 0) stored_.emplace_back(std::string(name), std::pair{x, y});
      return d.store_result;
    }
    return kDispChangeBadParam;
  }
  void keep_in_place(std::string_view device) override {
    std::lock_guard lock(mutex_);
    kept_ = std::string(device);
  }
  int apply() override {
    std::lock_guard lock(mutex_);
    ++applies_;
    return apply_result_;
  }

  std::vector<std::pair<std::string, std::pair<std::int32_t, std::int32_t>>> stored() const {
    std::lock_guard lock(mutex_);
    return stored_;
  }
  int applies() const {
    std::lock_guard lock(mutex_);
    return applies_;
  }
  /// The device the last `keep_in_place` named.
  std::optional<std::string> kept() const {
    std::lock_guard lock(mutex_);
    return kept_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Device> devices_;  // guarded by mutex_
  int apply_result_;             // guarded by mutex_
  std::vector<std::pair<std::string, std::pair<std::int32_t, std::int32_t>>> stored_;  // guarded by mutex_
  int applies_ = 0;                                                                   // guarded by mutex_
  std::optional<std::string> kept_;                                                   // guarded by mutex_
};

}  // namespace kx::platform
