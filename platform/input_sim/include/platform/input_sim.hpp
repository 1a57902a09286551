#pragma once
// Input simulation: keys, buttons and pointer moves injected into the
// desktop's input as if a device had made them.
//
// XTestInputSim is the Linux implementation (the XTest extension of the X
// server named by $DISPLAY); RecordingInputSim is the test fake, which only
// records what it was asked to do. Keys are X keycodes and buttons X button
// numbers (1 left, 2 middle, 3 right, 4 and 5 wheel up and down, 6 and 7
// wheel left and right, 8 and up the extra buttons).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace kx::platform {

/// Width and height of the whole desktop in pixels.
struct DesktopSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const DesktopSize&) const = default;
};

class InputSim {
 public:
  virtual ~InputSim() = default;
  /// Moves the pointer by (dx, dy) pixels from where it is now.
  virtual tl::expected<void, std::string> move_mouse_relative(int dx, int dy) = 0;
  /// Moves the pointer to (x, y), pixels from the desktop's top-left corner.
  virtual tl::expected<void, std::string> move_mouse_to(int x, int y);
  /// Presses (or releases) the key with this X keycode.
  virtual tl::expected<void, std::string> key(std::uint8_t keycode, bool press);
  /// Presses (or releases) a pointer button.
  virtual tl::expected<void, std::string> button(std::uint32_t button, bool press);
  /// The desktop's current size; none when it cannot be read.
  virtual std::optional<DesktopSize> desktop_size();
  /// Where the pointer is now, pixels from the desktop's top-left corner;
  /// none when it cannot be read. After `move_mouse_to` it tells whether the
  /// pointer got there: a server keeps it out of desktop area that no
  /// output shows.
  virtual std::optional<std::pair<int, int>> pointer_position();
};

/// Pointer moves, keys and buttons through the XTest extension.
/// Thread: the calls are serialised internally.
class XTestInputSim final : public InputSim {
 public:
  /// Errors: no X display can be opened, or the server lacks XTest.
  static tl::expected<std::unique_ptr<XTestInputSim>, std::string> create();
  ~XTestInputSim() override;
  tl::expected<void, std::string> move_mouse_relative(int dx, int dy) override;
  tl::expected<void, std::string> move_mouse_to(int x, int y) override;
  /// Errors: a keycode outside the server's range, or a refused event.
  tl::expected<void, std::string> key(std::uint8_t keycode, bool press) override;
  /// Errors: a button the server's pointer does not have.
  tl::expected<void, std::string> button(std::uint32_t button, bool press) override;
  std::optional<DesktopSize> desktop_size() override;
  std::optional<std::pair<int, int>> pointer_position() override;

 private:
  explicit XTestInputSim(void* display) : display_(display) {}
  std::mutex mutex_;
  void* display_;                       // Display*, guarded by mutex_
  std::optional<DesktopSize> desktop_;  // last size read; guarded by mutex_
};

/// One injected action, as the recording fake keeps it.
struct SimKey {
  std::uint8_t keycode = 0;
  bool press = false;
  bool operator==(const SimKey&) const = default;
};
struct SimButton {
  std::uint32_t button = 0;
  bool press = false;
  bool operator==(const SimButton&) const = default;
};
struct SimMoveTo {
  int x = 0;
  int y = 0;
  bool operator==(const SimMoveTo&) const = default;
};
using SimAction = std::variant<SimKey, SimButton, SimMoveTo>;

/// Test fake: records every move (relative moves apart, as `moves`), takes
/// every action until `refuse_from` actions were taken, and reports the
/// desktop size it was given. The pointer starts at (0, 0) and lands where
/// it is moved to, or, once `keep_pointer_in` was given areas, only inside
/// them (it stays where it was otherwise).
class RecordingInputSim final : public InputSim {
 public:
  explicit RecordingInputSim(std::optional<DesktopSize> desktop = DesktopSize{1920, 1080}) : desktop_(desktop) {}

  tl::expected<void, std::string> move_mouse_relative(int dx, int dy) override {
    std::lock_guard lock(mutex_);
    moves_.emplace_back(dx, dy);
    return {};
  }
  tl::expected<void, std::string> move_mouse_to(int x, int y) override { return take(SimMoveTo{x, y}); }
  tl::expected<void, std::string> key(std::uint8_t keycode, bool press) override { return take(SimKey{keycode, press}); }
  tl::expected<void, std::string> button(std::uint32_t button, bool press) override {
    return take(SimButton{button, press});
  }
  std::optional<DesktopSize> desktop_size() override {
    std::lock_guard lock(mutex_);
    return desktop_;
  }
  std::optional<std::pair<int, int>> pointer_position() override {
    std::lock_guard lock(mutex_);
    return pointer_;
  }

  /// A rectangle the pointer may enter: x, y, width, height.
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  void keep_pointer_in(std::vector<Area> areas) {
    std::lock_guard lock(mutex_);
    areas_ = std::move(areas);
  }

  std::vector<std::pair<int, int>> moves() const {
    std::lock_guard lock(mutex_);
    return moves_;
  }
  std::vector<SimAction> actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
  }
  /// Refuses every action after the first `n` taken from now on.
  void refuse_after(std::size_t n) {
    std::lock_guard lock(mutex_);
    refuse_from_ = actions_.size() + n;
  }

 private:
  tl::expected<void, std::string> take(SimAction action) {
    std::lock_guard lock(mutex_);
    if (actions_.size() >= refuse_from_) return tl::unexpected(std::string("refused"));
    actions_.push_back(action);
    if (const auto* to = std::get_if<SimMoveTo>(&action)) {
      const bool inside = areas_.empty() || std::any_of(areas_.begin(), areas_.end(), [&](const Area& a) {
                            return to->x >= a.x && to->y >= a.y && to->x < a.x + a.width && to->y < a.y + a.height;
                          });
      if (inside) pointer_ = std::pair{to->x, to->y};
    }
    return {};
  }

  mutable std::mutex mutex_;
  std::optional<DesktopSize> desktop_;                  // guarded by mutex_
  std::vector<std::pair<int, int>> moves_;              // guarded by mutex_
  std::vector<SimAction> actions_;                      // guarded by mutex_
  std::size_t refuse_from_ = static_cast<std::size_t>(-1);  // guarded by mutex_
  std::vector<Area> areas_;                                 // guarded by mutex_
  std::pair<int, int> pointer_{0, 0};                       // guarded by mutex_
};

}  // namespace kx::platform
