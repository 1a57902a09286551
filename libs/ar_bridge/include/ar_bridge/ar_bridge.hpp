#pragma once
// The fusion bridge: a thread that owns the glasses driver and the fusion
// state, sends `FusionEvent`s to the renderer (bounded channel of 64) and
// executes the `FusionCommand`s it gets back (bounded channel of 5).
//
//   auto bridge = ArBridge::start(config, device_type, storage_dir, filter);
//   bridge.receive_events([](FusionEvent e) { ...; return true; });
//   bridge.send_command(fusion_command::Recenter{});
//   bridge.shutdown();   // at exit: waits at most 50 ms for the thread
//
// Commands are served between two driver reads. Every event send waits
// while 64 events are unread, so the thread runs as fast as the renderer
// takes events; while it waits there it serves no commands. The renderer's
// side therefore never waits on the thread: commands that do not fit into
// the command channel stay queued here, in order, and events are taken at
// most one channel's worth at a time. The thread never reconnects: it ends
// after a failed open, a read error other than a packet time-out, or
// `Shutdown`.
//
// Thread: `start`, `send_command`, `flush_commands`, `receive_events`,
// `shutdown` and the event receiver belong to the renderer's main thread.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ar_bridge/fusion_state.hpp"
#include "ar_drivers/config.hpp"
#include "ar_drivers/detection.hpp"
#include "ar_drivers/events.hpp"
#include "base/channel.hpp"

namespace kx::ar_bridge {

using kx::ar_driver_utils::events::FusionCommand;
using kx::ar_drivers::ArDeviceType;
using kx::ar_drivers::GlassesConfig;

inline constexpr std::size_t kEventCapacity = 64;
inline constexpr std::size_t kCommandCapacity = 5;
inline constexpr std::chrono::milliseconds kExitDeadline{50};
inline constexpr std::chrono::seconds kDropDeadline{2};

/// Opens the glasses for a requested device type (absent: detect).
using DriverOpener = std::function<kx::ar_drivers::GlassesResult<kx::ar_drivers::DriverBox>(
    const std::optional<ArDeviceType>&, const std::optional<GlassesConfig>&)>;

/// The factory's way: the requested type first, then (its failure not
/// reported) auto-detection.
kx::ar_drivers::GlassesResult<kx::ar_drivers::DriverBox> open_glasses(
    const std::optional<ArDeviceType>& device_type, const std::optional<GlassesConfig>& config,
    const kx::ar_drivers::DriverFactory& factory = {});

/// The slot of the bridge thread's handle; empty for an inert bridge and
/// after the first shutdown.
struct ThreadSlot {
  std::mutex mutex;
  std::optional<std::thread> handle;  // guarded by mutex
  /// Set by the thread once it has left its loop and only closes the
  /// glasses and its state.
  std::shared_ptr<std::atomic<bool>> ending = std::make_shared<std::atomic<bool>>(false);
};

/// Takes the thread out of its slot and waits for it, looking at once and
/// then every 50 ms until `deadline` has passed. A thread still running
/// then is left to end on its own. One that is stuck (it has not taken its
/// `Shutdown` yet, e.g. it waits on a full event channel) is an error
/// ("ar_bridge shutdown timed out after ...; continuing app exit"); one that
/// is only closing the glasses is not.
void join_with_deadline(const std::shared_ptr<ThreadSlot>& slot, std::chrono::milliseconds deadline);

/// The text of the `Error` event that a calibration started without glasses gives.
inline constexpr std::string_view kCalibrationWithoutGlasses = "Cannot calibrate: no glasses connected";

class ArBridge {
 public:
  /// Starts the bridge thread. Stops the program ("failed to spawn
  /// thread") when the thread cannot be created.
  static ArBridge start(std::optional<GlassesConfig> config, std::optional<ArDeviceType> device_type,
                        std::string storage_dir, ImuFilterType filter);
  /// The same with another way to open the glasses and another clock (tests).
  static ArBridge start_with(DriverOpener opener, std::optional<GlassesConfig> config,
                             std::optional<ArDeviceType> device_type, std::string storage_dir, ImuFilterType filter,
                             MillisClock clock = &system_millis);
  /// A bridge without a thread: no events ever arrive and every command
  /// fails (logged).
  static ArBridge inert();

  ArBridge(ArBridge&&) noexcept = default;
  ArBridge& operator=(ArBridge&&) noexcept;
  ArBridge(const ArBridge&) = delete;
  ArBridge& operator=(const ArBridge&) = delete;
  /// Shuts the bridge down with a deadline of 2 s (at once after `shutdown`).
  ~ArBridge();

  /// Queues a command behind those still queued and sends what the command
  /// channel (5 entries) takes, without waiting. The rest go out, in order,
  /// at a later `send_command` or `flush_commands`. When the thread has
  /// ended (no glasses) a command is dropped with a warning; a dropped
  /// `StartCalibration` also gives the event `Error` "Cannot calibrate: no
  /// glasses connected", so that whoever asked learns of it.
  void send_command(FusionCommand command);
  /// Sends queued commands, in order, until the command channel is full;
  /// never waits.
  void flush_commands();
  /// Commands queued here that the command channel has not taken yet.
  std::size_t queued_commands() const { return queued_.size(); }

  /// Hands the events that are waiting to `on_event`, without waiting for
  /// more: at most `max` of them (one channel's worth by default), so a
  /// thread that refills the channel as fast as it is emptied cannot hold
  /// the caller. `on_event` returns false to stop after the event it was
  /// given; the rest stay in the channel.
  template <class OnEvent>
  void receive_events(OnEvent&& on_event, std::size_t max = kEventCapacity) {
    for (std::size_t i = 0; i < max; ++i) {
      std::optional<FusionEvent> event;
      if (!notices_.empty()) {
        event = std::move(notices_.front());
        notices_.pop_front();
      } else if (auto received = events_.try_recv()) {
        event = std::move(*received);
      } else {
        return;  // empty, or the thread has ended
      }
      if (!on_event(std::move(*event))) return;
    }
  }

  /// Marks the app as exiting, sends the queued commands and `Shutdown`
  /// and waits for the thread, each step at most 50 ms.
  void shutdown();

  /// The next event without waiting: Empty, or Disconnected once the thread
  /// has ended and every event was taken.
  tl::expected<FusionEvent, kx::ChannelError> try_recv_event() { return events_.try_recv(); }
  kx::Receiver<FusionEvent>& events() { return events_; }

 private:
  ArBridge(kx::Sender<FusionCommand> commands, kx::Receiver<FusionEvent> events, std::shared_ptr<ThreadSlot> slot)
      : commands_(std::move(commands)), events_(std::move(events)), slot_(std::move(slot)) {}

  void stop(std::chrono::milliseconds deadline);

  kx::Sender<FusionCommand> commands_;
  kx::Receiver<FusionEvent> events_;
  std::shared_ptr<ThreadSlot> slot_;
  /// Commands the command channel had no room for yet, oldest first.
  std::deque<FusionCommand> queued_;
  /// Events of this side (a command that found no glasses), handed out
  /// before those of the thread.
  std::deque<FusionEvent> notices_;
};

}  // namespace kx::ar_bridge
