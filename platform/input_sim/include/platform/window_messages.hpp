#pragma once
// Input sent straight to one window, without going through the desktop's
// input queue or changing the focus: the Linux form of posting window
// messages.
//
// X11WindowMessenger finds the top-level windows through the window
// manager's list (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST) or,
// with no window manager, the root window's children, and delivers
// synthetic events with XSendEvent. RecordingWindowMessenger is the test
// fake. Keys are X keycodes and buttons X button numbers (see
// input_sim.hpp); positions are pixels inside the window.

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

using WindowId = std::uint64_t;

/// A top-level window as the lookups see it.
struct TopLevelWindow {
  WindowId id = 0;
  /// Shown on the desktop (mapped, and its ancestors too).
  bool visible = false;
  /// The title bytes (_NET_WM_NAME, else WM_NAME); not necessarily UTF-8.
  std::string title;
  /// WM_CLASS: the instance name and the class name.
  std::string instance_name;
  std::string class_name;
  bool operator==(const TopLevelWindow&) const = default;
};

struct WindowPoint {
  int x = 0;
  int y = 0;
  bool operator==(const WindowPoint&) const = default;
};

class WindowMessenger {
 public:
  virtual ~WindowMessenger() = default;
  /// Every top-level window, top of the stacking order first.
  virtual std::vector<TopLevelWindow> top_level_windows() = 0;
  /// True while `id` names an existing window.
  virtual bool is_window(WindowId id) = 0;
  /// The window's top-left corner on the desktop.
  virtual std::optional<WindowPoint> origin(WindowId id) = 0;
  /// The pointer's position on the desktop.
  virtual std::optional<WindowPoint> cursor_position() = 0;
  /// Errors (all: a text): the window is gone, or the server refused.
  virtual tl::expected<void, std::string> send_key(WindowId id, std::uint8_t keycode, bool press) = 0;
  virtual tl::expected<void, std::string> send_button(WindowId id, std::uint32_t button, bool press,
                                                      WindowPoint at) = 0;
  virtual tl::expected<void, std::string> send_motion(WindowId id, WindowPoint at) = 0;
  /// Moves the window's top-left corner to `to` on the desktop (a window
  /// manager has the last word). Errors: the window is gone, or the server
  /// refused.
  virtual tl::expected<void, std::string> move_to(WindowId id, WindowPoint to) = 0;
};

/// The X server named by $DISPLAY. Thread: calls are serialised internally.
class X11WindowMessenger final : public WindowMessenger {
 public:
  /// Errors: no X display can be opened.
  static tl::expected<std::unique_ptr<X11WindowMessenger>, std::string> create();
  ~X11WindowMessenger() override;
  std::vector<TopLevelWindow> top_level_windows() override;
  bool is_window(WindowId id) override;
  std::optional<WindowPoint> origin(WindowId id) override;
  std::optional<WindowPoint> cursor_position() override;
  tl::expected<void, std::string> send_key(WindowId id, std::uint8_t keycode, bool press) override;
  tl::expected<void, std::string> send_button(WindowId id, std::uint32_t button, bool press, WindowPoint at) override;
  tl::expected<void, std::string> send_motion(WindowId id, WindowPoint at) override;
  tl::expected<void, std::string> move_to(WindowId id, WindowPoint to) override;

 private:
  explicit X11WindowMessenger(void* display) : display_(display) {}
  std::mutex mutex_;
  void* display_;  // Display*, guarded by mutex_
};

/// One delivered event, as the recording fake keeps it.
struct SentKey {
  WindowId window = 0;
  std::uint8_t keycode = 0;
  bool press = false;
  bool operator==(const SentKey&) const = default;
};
struct SentButton {
  WindowId window = 0;
  std::uint32_t button = 0;
  bool press = false;
  WindowPoint at;
  bool operator==(const SentButton&) const = default;
};
struct SentMotion {
  WindowId window = 0;
  WindowPoint at;
  bool operator==(const SentMotion&) const = default;
};
struct SentMove {
  WindowId window = 0;
  WindowPoint to;
  bool operator==(const SentMove&) const = default;
};
using SentEvent = std::variant<SentKey, SentButton, SentMotion, SentMove>;

/// Test fake: a scripted set of windows with origins and a pointer
/// position; records every delivered event and refuses all after the
/// first `refuse_after` ones.
class RecordingWindowMessenger final : public WindowMessenger {
 public:
  struct Entry {
    TopLevelWindow window;
    WindowPoint origin;
  };
  explicit RecordingWindowMessenger(std::vector<Entry> windows = {}, WindowPoint cursor = {})
      : windows_(std::move(windows)), cursor_(cursor) {}

  std::vector<TopLevelWindow> top_level_windows() override {
    std::lock_guard lock(mutex_);
    std::vector<TopLevelWindow> out;
    for (const auto& e : windows_) out.push_back(e.window);
    return out;
  }
  bool is_window(WindowId id) override { return find(id) != nullptr; }
  std::optional<WindowPoint> origin(WindowId id) override {
    const Entry* e = find(id);
    if (!e) return std::nullopt;
    return e->origin;
  }
  std::optional<WindowPoint> cursor_position() override {
    std::lock_guard lock(mutex_);
    return cursor_;
  }
  tl::expected<void, std::string> send_key(WindowId id, std::uint8_t keycode, bool press) override {
    return take(id, SentKey{id, keycode, press});
  }
  tl::expected<void, std::string> send_button(WindowId id, std::uint32_t button, bool press, WindowPoint at) override {
    return take(id, SentButton{id, button, press, at});
  }
  tl::expected<void, std::string> send_motion(WindowId id, WindowPoint at) override {
    return take(id, SentMotion{id, at});
  }
  tl::expected<void, std::string> move_to(WindowId id, WindowPoint to) override { return take(id, SentMove{id, to}); }

  std::vector<SentEvent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void refuse_after(std::size_t n) {
    std::lock_guard lock(mutex_);
    refuse_from_ = sent_.size() + n;
  }

 private:
  const Entry* find(WindowId id) {
    std::lock_guard lock(mutex_);
    for (const auto& e : windows_)
      if (e.window.id == id) return &e;
    return nullptr;
  }
  tl::expected<void, std::string> take(WindowId id, SentEvent event) {
    if (!find(id)) return tl::unexpected(std::string("no such window"));
    std::lock_guard lock(mutex_);
    if (sent_.size() >= refuse_from_) return tl::unexpected(std::string("refused"));
    sent_.push_back(std::move(event));
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<Entry> windows_;  // fixed after construction
  WindowPoint cursor_;          // guarded by mutex_
  std::vector<SentEvent> sent_;  // guarded by mutex_
  std::size_t refuse_from_ = static_cast<std::size_t>(-1);  // guarded by mutex_
};

}  // namespace kx::platform
