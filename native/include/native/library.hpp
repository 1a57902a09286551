#pragma once
// The native services library behind the bridge: it decodes each numbered
// call, runs it on its own threads and posts the reply frame to the caller's
// port. Library objects live in per-type registries with a strong count
// that the caller raises and lowers through the exported count functions.
//
// Thread: calls arrive on the caller's thread and run on the library's
// worker (in arrival order) or, for calls that wait on the user or on
// another program, on a thread of their own; replies go out through the
// poster from those threads.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "base/log.hpp"
#include "bridge/codec.hpp"
#include "bridge/records.hpp"
#include "platform_monitors/monitors.hpp"
#include "platform_uinput/gamepad.hpp"

namespace kx::native {

// Log targets of the library's modules.
inline constexpr std::string_view kLog = "kelmoxr_native";
inline constexpr std::string_view kLogSocket = "kelmoxr_native::socket";
inline constexpr std::string_view kLogDisplays = "kelmoxr_native::virtual_display";
/// What the library writes when KELMOXR_LOG does not say.
inline constexpr std::string_view kDefaultLogDirectives = "warn";

/// Where the attached glasses and USB devices come from.
class DeviceSource {
 public:
  virtual ~DeviceSource() = default;
  virtual std::vector<bridge::ArDevice> connected_glasses() = 0;
  virtual std::vector<bridge::UsbDevice> usb_devices() = 0;
  /// Blocks until the attached devices may have changed, `timeout` passed or
  /// `stop` was requested.
  virtual void wait_for_change(std::stop_token stop, std::chrono::milliseconds timeout) = 0;
};

/// The facilities the services use; the library builds the Linux ones, tests
/// hand in fakes.
struct Platform {
  /// Every display, the virtual ones included.
  std::shared_ptr<platform::MonitorSource> monitors;
  /// Adds and removes virtual displays (listed by `monitors`).
  std::shared_ptr<platform::VirtualDisplayHost> virtual_displays;
  std::shared_ptr<platform::TargetPicker> picker;
  std::shared_ptr<platform::GamepadBus> gamepads;
  std::shared_ptr<DeviceSource> devices;
  /// The socket the renderer connects to.
  std::function<tl::expected<std::string, std::string>()> socket_path;
  /// The renderer's storage folder.
  std::function<std::string()> storage_dir;
  /// The folder the library file lies in (for the driver installer).
  std::string library_folder;
};

/// The Linux facilities.
Platform default_platform();

/// Strong counts of the objects of one type, by address.
template <class T>
class ObjectRegistry {
 public:
  bridge::ObjectResult add(std::shared_ptr<T> object, std::int32_t size_hint = static_cast<std::int32_t>(sizeof(T))) {
    auto address = reinterpret_cast<std::uint64_t>(object.get());
    std::lock_guard lock(mutex_);
    entries_[address] = Entry{std::move(object), 1};
    return {address, size_hint};
  }
  /// False for an address this registry does not hold.
  bool retain(std::uint64_t address) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(address);
    if (it == entries_.end()) return false;
    ++it->second.count;
    return true;
  }
  bool release(std::uint64_t address) {
    std::shared_ptr<T> last;  // destroyed outside the lock
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(address);
      if (it == entries_.end()) return false;
      if (--it->second.count == 0) {
        last = std::move(it->second.object);
        entries_.erase(it);
      }
    }
    return true;
  }
  std::shared_ptr<T> get(std::uint64_t address) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(address);
    return it == entries_.end() ? nullptr : it->second.object;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  void clear() {
    std::unordered_map<std::uint64_t, Entry> gone;
    {
      std::lock_guard lock(mutex_);
      gone.swap(entries_);
    }
  }

 private:
  struct Entry {
    std::shared_ptr<T> object;
    std::int64_t count = 0;
  };
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> entries_;  // guarded by mutex_
};

class SocketService;
class GlassesService;
class VirtualDisplayService;
class CaptureTargetService;
class VigemService;
class ImuConfigPersistent;
class DisplaySetupManager;
struct DisplaySetupStateObject;

/// Sends frames to the caller's ports.
using Poster = std::function<void(std::int64_t port, std::span<const std::uint8_t> frame)>;

class Library {
 public:
  explicit Library(Platform platform);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void set_poster(Poster poster);
  /// Posts a frame to a port; dropped when no poster is set.
  void post(std::int64_t port, std::span<const std::uint8_t> frame);

  /// Runs a call on the library's threads and posts its reply to `port`.
  void call_async(std::int32_t id, std::int64_t port, std::vector<std::uint8_t> request);
  /// Runs a call on the caller's thread and returns its reply frame.
  std::vector<std::uint8_t> call_sync(std::int32_t id, std::span<const std::uint8_t> request);

  Platform& platform() { return platform_; }
  /// Stopped when the library goes away: calls that wait on the user give up.
  std::stop_token stopping() const { return shutdown_.get_token(); }

  ObjectRegistry<SocketService> sockets;
  ObjectRegistry<GlassesService> glasses;
  ObjectRegistry<VirtualDisplayService> displays;
  ObjectRegistry<CaptureTargetService> capture_targets;
  ObjectRegistry<VigemService> gamepads;
  ObjectRegistry<ImuConfigPersistent> imu_configs;
  ObjectRegistry<DisplaySetupManager> setup_managers;
  ObjectRegistry<DisplaySetupStateObject> setup_states;

  /// The reply frame of one call (any thread).
  std::vector<std::uint8_t> run(std::int32_t id, std::span<const std::uint8_t> request);

 private:
  void worker_loop(std::stop_token stop);
  void reap_helpers_locked();

  Platform platform_;
  std::stop_source shutdown_;
  std::mutex poster_mutex_;
  Poster poster_;  // guarded by poster_mutex_

  std::mutex queue_mutex_;
  std::condition_variable_any queue_cv_;
  std::deque<std::function<void()>> queue_;  // guarded by queue_mutex_
  struct Helper {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::list<Helper> helpers_;  // guarded by queue_mutex_
  std::jthread worker_;
};

}  // namespace kx::native
