#pragma once
// The library's service objects, one per object type of the bridge.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

#include "bridge/records.hpp"
#include "common_qor/display_setup.hpp"
#include "common_qor/imu_config.hpp"
#include "native/library.hpp"
#include "platform_socket/unix_socket.hpp"

namespace kx::native {

/// Stream sinks of one stream: the caller's port numbers.
class Sinks {
 public:
  explicit Sinks(Library& lib) : lib_(lib) {}
  void add(std::int64_t port);
  void send(std::span<const std::uint8_t> frame);
  /// Ends every stream (outcome 2).
  void end_all();

 private:
  Library& lib_;
  std::mutex mutex_;
  std::vector<std::int64_t> ports_;  // guarded by mutex_
};

/// The local-socket server the renderer connects to. One renderer at a
/// time; each message is one JSON line in the renderer's forms. Connected
/// and Disconnected are emitted when a renderer comes and goes.
class SocketService {
 public:
  /// Waits `delay` or until `stop`; how the server backs off after a failed
  /// accept (tests count the waits).
  using Pause = std::function<void(std::stop_token stop, std::chrono::milliseconds delay)>;
  static void pause_until_stopped(std::stop_token stop, std::chrono::milliseconds delay);

  SocketService(Library& lib, std::function<tl::expected<std::string, std::string>()> path,
                Pause pause = &SocketService::pause_until_stopped);
  ~SocketService();

  void add_sink(std::int64_t port) { sinks_.add(port); }
  /// Starts listening; harmless when already listening.
  tl::expected<void, std::string> start_server();
  /// Sends one message to the connected renderer.
  tl::expected<void, std::string> send_event(const bridge::ServerMessage& message);

  static constexpr std::size_t kMaxLine = 1 << 20;
  /// Backing off after failed accepts (a full descriptor table and the
  /// like): the first wait, doubled after each further failure up to the cap.
  static constexpr std::chrono::milliseconds kFirstBackoff{100};
  static constexpr std::chrono::milliseconds kMaxBackoff{2000};

 private:
  void serve(std::stop_token stop);
  void handle_line(const std::string& line);
  void emit(const bridge::ClientMessage& message);

  std::function<tl::expected<std::string, std::string>()> path_;
  Pause pause_;
  Sinks sinks_;
  std::mutex mutex_;
  std::optional<platform::UnixListener> listener_;      // guarded by mutex_ until the thread starts
  std::shared_ptr<platform::UnixStream> client_;        // guarded by mutex_
  std::jthread thread_;
};

/// Attached glasses, USB devices and the device-list stream.
class GlassesService {
 public:
  explicit GlassesService(Library& lib);
  ~GlassesService();
  std::vector<bridge::ArDevice> connected_devices();
  std::vector<bridge::UsbDevice> usb_devices();
  /// Adds a listener and sends it the current list at once; later lists
  /// follow every change, also one that happens while it is being added.
  void add_listener(std::int64_t port);

 private:
  void watch(std::stop_token stop);

  Library& lib_;
  Sinks sinks_;
  // Held while a list is read and handed out, so that a listener's first
  // list and the changes after it reach it in order and none is lost.
  std::mutex mutex_;
  std::optional<std::vector<bridge::ArDevice>> last_;  // guarded by mutex_
  std::jthread thread_;
};

/// Virtual displays, made by the platform's display host; they are listed
/// among the OS displays with the id that `add` gave.
class VirtualDisplayService {
 public:
  explicit VirtualDisplayService(Library& lib) : lib_(lib) {}
  /// The new display's id; none for a configuration that no display can
  /// have. Errors: the host's text when it cannot add the display.
  tl::expected<std::optional<std::uint32_t>, std::string> add(const bridge::VirtualDisplayConfig& config);
  tl::expected<void, std::string> remove(std::uint32_t id);
  tl::expected<void, std::string> remove_all();
  std::vector<std::uint32_t> ids();
  /// False only for a listed display that no output shows, which the
  /// pointer cannot enter.
  bool pointer_can_enter(std::uint32_t id);

 private:
  Library& lib_;
};

/// The OS displays, the virtual ones included, as display windows.
std::vector<bridge::RenderingWindow> rendering_windows(Library& lib);

class CaptureTargetService {
 public:
  explicit CaptureTargetService(Library& lib) : lib_(lib) {}
  std::optional<bridge::Target> show_picker();
  void dispose(std::uint32_t id);
  std::size_t held();

 private:
  Library& lib_;
  std::mutex mutex_;
  std::map<std::uint32_t, bridge::Target> picked_;  // guarded by mutex_
};

/// The virtual Xbox 360 pad.
class VigemService {
 public:
  explicit VigemService(Library& lib) : lib_(lib) {}
  tl::expected<void, std::string> connect();
  tl::expected<void, std::string> disconnect();
  bool connected();
  tl::expected<void, std::string> update(const bridge::VigemXboxGamepadState& state);

 private:
  Library& lib_;
  std::mutex mutex_;
  std::unique_ptr<platform::VirtualGamepad> pad_;  // guarded by mutex_
};

/// The renderer's stored IMU configuration ("glasses_imu_config").
class ImuConfigPersistent {
 public:
  explicit ImuConfigPersistent(Library& lib) : lib_(lib) {}
  tl::expected<bridge::ImuConfig, std::string> get();
  tl::expected<void, std::string> save(const bridge::ImuConfig& config);
  tl::expected<void, std::string> revert();

 private:
  Library& lib_;
  std::mutex mutex_;
};

/// One saved screen of a setup, handed out as a library object.
struct DisplaySetupStateObject {
  common_qor::ArDisplaySetupState state;
};

/// The saved display setups ("ar_space_display_setups").
class DisplaySetupManager {
 public:
  explicit DisplaySetupManager(Library& lib) : lib_(lib) {}
  tl::expected<common_qor::ZiVivazDisplaySetup, std::string> load();
  tl::expected<void, std::string> remove(const std::string& name);

 private:
  Library& lib_;
  std::mutex mutex_;
};

/// Runs `program` from `folder` (relative to the library's folder) with
/// administrator rights through pkexec, with an argument vector.
tl::expected<void, std::string> run_as_admin(const std::string& library_folder, const std::string& program,
                                             const std::optional<std::string>& arguments, const std::string& folder);

}  // namespace kx::native
