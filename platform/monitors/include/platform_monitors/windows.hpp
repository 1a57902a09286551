#pragma once
// The desktop's application windows, as a window list or a task bar shows
// them. On Linux they come from the X server: the window manager's client
// list (_NET_CLIENT_LIST), or, with no window manager, the root window's
// mapped top-level children. Left out are windows that are not mapped,
// override-redirect windows (menus, tooltips), windows whose type
// (_NET_WM_WINDOW_TYPE) is other than normal or dialog, and windows of the
// own process (_NET_WM_PID).
//
// Thread: each call opens its own display connection; any thread may call.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace kx::platform {

struct WindowInfo {
  std::uint32_t id = 0;  // the X window id
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowInfo&) const = default;
};

class WindowSource {
 public:
  virtual ~WindowSource() = default;
  /// The listed windows, bottom of the stacking order first.
  virtual std::vector<WindowInfo> list() = 0;
  /// The current size of any window by id (listed or not); none when it is
  /// gone.
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> size_of(std::uint32_t id) = 0;
};

class X11Windows final : public WindowSource {
 public:
  /// `own_pid`: the process whose windows are left out.
  explicit X11Windows(pid_t own_pid);
  X11Windows();
  std::vector<WindowInfo> list() override;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size_of(std::uint32_t id) override;

 private:
  pid_t own_pid_;
};

/// A fixed list set by a test.
class ScriptedWindows final : public WindowSource {
 public:
  explicit ScriptedWindows(std::vector<WindowInfo> windows = {}) : windows_(std::move(windows)) {}
  void set(std::vector<WindowInfo> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
  }
  std::vector<WindowInfo> list() override {
    std::lock_guard lock(mutex_);
    return windows_;
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size_of(std::uint32_t id) override {
    std::lock_guard lock(mutex_);
    for (const auto& w : windows_)
      if (w.id == id) return std::pair{w.width, w.height};
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::vector<WindowInfo> windows_;  // guarded by mutex_
};

}  // namespace kx::platform
