#include "ar_bridge/ar_bridge.hpp"

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace kx::ar_bridge {
namespace {

constexpr const char* kTarget = "ar_bridge";
namespace fe = kx::ar_driver_utils::events::fusion_event;
namespace fc = kx::ar_driver_utils::events::fusion_command;
namespace ge = kx::ar_drivers::glasses_event;
using kx::ar_drivers::GlassesDriver;
using kx::ar_drivers::GlassesError;

/// An open failure as the user reads it: the error's display text, which
/// for an I/O or HID error is only its kind, followed by what failed.
std::string failure_text(const GlassesError& e) {
  const bool detailed = e.kind() == GlassesError::Kind::IoError || e.kind() == GlassesError::Kind::HidError;
  if (detailed && !e.message().empty()) return e.to_string() + ": " + e.message();
  return e.to_string();
}

std::string duration_debug(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{}s", d.count() / 1000);
  return fmt::format("{}ms", d.count());
}

/// Executes every pending command; true when the thread is to end.
bool handle_bridge_commands(GlassesDriver& driver, FusionState& state, kx::Receiver<FusionCommand>& commands,
                            kx::Sender<FusionEvent>& events, const std::string& device_id) {
  for (;;) {
    auto next = commands.try_recv();
    if (!next) return false;
    bool end = std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, fc::StartCalibration>) state.start_calibration();
          else if constexpr (std::is_same_v<T, fc::StopCalibration>) state.stop_calibration();
          else if constexpr (std::is_same_v<T, fc::ResetCalibration>) state.reset_calibration();
          else if constexpr (std::is_same_v<T, fc::Recenter>) state.recenter();
          else if constexpr (std::is_same_v<T, fc::ResetPose>) driver.reset_pose(kx::ar_drivers::make_pose_reset(c.pose));
          else if constexpr (std::is_same_v<T, fc::SetImuFilter>) state.set_filter(make_imu_filter(c.filter));
          else if constexpr (std::is_same_v<T, fc::Shutdown>) {
            (void)events.send(fe::GlassDisconnected{device_id});
            return true;
          }
          return false;
        },
        *next);
    if (end) return true;
  }
}

void run_bridge(const DriverOpener& opener, std::optional<GlassesConfig> config,
                std::optional<ArDeviceType> device_type, kx::Sender<FusionEvent> event_end,
                kx::Receiver<FusionCommand> command_end, std::string storage_dir, ImuFilterType filter,
                MillisClock clock, std::atomic<bool>& ending) {
  // The order in which parameters are destroyed is the compiler's choice;
  // locals close the command end before the event end, so whoever sees the
  // event channel disconnected also finds commands refused.
  kx::Sender<FusionEvent> events = std::move(event_end);
  kx::Receiver<FusionCommand> commands = std::move(command_end);
  kx::set_thread_name("ar_bridge");
  std::fputs("Starting ar_bridge\n", stdout);
  std::fflush(stdout);

  auto opened = opener(device_type, config);
  if (!opened) {
    ending.store(true);
    (void)events.send(fe::Error{"GlassesError: " + failure_text(opened.error())});
    return;
  }
  kx::ar_drivers::DriverBox driver = std::move(*opened);

  const std::string name(driver->name());
  std::string device_id = name;
  std::optional<std::string> legacy_id;
  if (auto serial = driver->serial()) {
    const std::string_view trimmed = kx::trim(*serial);
    if (!trimmed.empty()) {
      device_id = name + "_" + std::string(trimmed);
      legacy_id = name;
    }
  }

  auto state = FusionState::create(device_id, legacy_id, driver->pitch_adjustment(), events, storage_dir, filter,
                                   std::move(clock));
  if (auto sent = events.send(fe::GlassConnected{std::string(driver->name())}); !sent)
    KX_ERROR(kTarget, "Error sending GlassConnected event: {}", send_error_debug(sent.error().kind));
  if (auto sent = events.send(fe::Calibrated{state.calibration().is_calibrated()}); !sent)
    KX_ERROR(kTarget, "Error sending Calibrated event: {}", send_error_debug(sent.error().kind));

  const auto shut_down = [&] {
    if (!handle_bridge_commands(*driver, state, commands, events, device_id)) return false;
    ending.store(true);
    return true;
  };
  for (;;) {
    if (shut_down()) break;
    auto event = driver->read_event();
    if (!event) {
      if (event.error().kind() == GlassesError::Kind::PacketTimeout) {
        if (shut_down()) break;
        continue;
      }
      ending.store(true);
      (void)events.send(fe::Error{"ReadError: " + event.error().debug()});
      (void)events.send(fe::GlassDisconnected{device_id});
      break;
    }
    if (const auto* stat = std::get_if<ge::ZembraStatReport>(&*event)) {
      if (auto sent = events.send(fe::ZembraStatReport{stat->ok, stat->message}); !sent)
        KX_ERROR(kTarget, "Error sending ZembraStat event: {}", send_error_debug(sent.error().kind));
      continue;
    }
    state.process_event(*event);
  }
  // The fusion state, the driver (closing the device) and the channel ends
  // go in this order.
}

}  // namespace

kx::ar_drivers::GlassesResult<kx::ar_drivers::DriverBox> open_glasses(const std::optional<ArDeviceType>& device_type,
                                                                      const std::optional<GlassesConfig>& config,
                                                                      const kx::ar_drivers::DriverFactory& factory) {
  std::optional<GlassesError> requested_failure;
  if (device_type) {
    auto driver = kx::ar_drivers::connect_glasses(*device_type, config, factory);
    if (driver) return driver;
    // Glasses that are just not there are no news; any other failure (a
    // port taken, a device refused) is what the user needs to hear of.
    if (driver.error().kind() != GlassesError::Kind::NotFound) {
      KX_ERROR(kTarget, "Failed to open {}: {}; detecting glasses instead", kx::debug(*device_type),
               failure_text(driver.error()));
      requested_failure = std::move(driver.error());
    }
  }
  auto detected = kx::ar_drivers::autodetect_glasses(config, factory);
  if (!detected && requested_failure) return tl::unexpected(std::move(*requested_failure));
  return detected;
}

void join_with_deadline(const std::shared_ptr<ThreadSlot>& slot, std::chrono::milliseconds deadline) {
  std::optional<std::thread> handle;
  {
    std::lock_guard lock(slot->mutex);
    handle.swap(slot->handle);
  }
  if (!handle) return;

  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread joiner;
  try {
    joiner = std::thread([bridge = std::move(*handle), done]() mutable {
      bridge.join();
      done->store(true);
    });
  } catch (const std::system_error&) {
    kx::fatal("failed to spawn thread");
  }

  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (done->load()) break;
    if (std::chrono::steady_clock::now() - start >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done->load()) {
    joiner.join();
    return;
  }
  if (slot->ending->load())
    KX_INFO(kTarget, "{} still closing the glasses after {}; continuing app exit", "ar_bridge", duration_debug(deadline));
  else
    KX_ERROR(kTarget, "{} shutdown timed out after {}; continuing app exit", "ar_bridge", duration_debug(deadline));
  joiner.detach();
}

ArBridge ArBridge::start(std::optional<GlassesConfig> config, std::optional<ArDeviceType> device_type,
                         std::string storage_dir, ImuFilterType filter) {
  return start_with([](const auto& type, const auto& cfg) { return open_glasses(type, cfg); }, std::move(config), std::move(device_type), std::move(storage_dir),
                    std::move(filter));
}

ArBridge ArBridge::start_with(DriverOpener opener, std::optional<GlassesConfig> config,
                              std::optional<ArDeviceType> device_type, std::string storage_dir, ImuFilterType filter,
                              MillisClock clock) {
  kx::ar_drivers::clear_app_exiting();
  auto [event_tx, event_rx] = kx::bounded<FusionEvent>(kEventCapacity);
  auto [command_tx, command_rx] = kx::bounded<FusionCommand>(kCommandCapacity);
  auto slot = std::make_shared<ThreadSlot>();
  try {
    std::thread thread(
        [opener = std::move(opener), config = std::move(config), device_type = std::move(device_type),
         events = std::move(event_tx), commands = std::move(command_rx), storage_dir = std::move(storage_dir),
         filter = std::move(filter), clock = std::move(clock), ending = slot->ending]() mutable {
          run_bridge(opener, std::move(config), std::move(device_type), std::move(events), std::move(commands),
                     std::move(storage_dir), std::move(filter), std::move(clock), *ending);
        });
    std::lock_guard lock(slot->mutex);
    slot->handle.emplace(std::move(thread));
  } catch (const std::system_error&) {
    kx::fatal("failed to spawn thread");
  }
  return ArBridge(std::move(command_tx), std::move(event_rx), std::move(slot));
}

ArBridge ArBridge::inert() {
  kx::ar_drivers::clear_app_exiting();
  auto [event_tx, event_rx] = kx::bounded<FusionEvent>(kEventCapacity);
  auto [command_tx, command_rx] = kx::bounded<FusionCommand>(kCommandCapacity);
  // Dropping the bridge's ends at once: the receiver reports closed, every
  // command send fails.
  { auto drop_tx = std::move(event_tx); auto drop_rx = std::move(command_rx); }
  return ArBridge(std::move(command_tx), std::move(event_rx), std::make_shared<ThreadSlot>());
}

ArBridge& ArBridge::operator=(ArBridge&& other) noexcept {
  if (this != &other) {
    if (slot_) stop(kDropDeadline);
    commands_ = std::move(other.commands_);
    events_ = std::move(other.events_);
    slot_ = std::move(other.slot_);
    queued_ = std::move(other.queued_);
  }
  return *this;
}

ArBridge::~ArBridge() {
  if (slot_) stop(kDropDeadline);
}

void ArBridge::send_command(FusionCommand command) {
  queued_.push_back(std::move(command));
  flush_commands();
}

void ArBridge::flush_commands() {
  while (!queued_.empty()) {
    auto sent = commands_.try_send(std::move(queued_.front()));
    if (sent) {
      queued_.pop_front();
      continue;
    }
    if (sent.error().kind == kx::ChannelError::Full) {
      // The thread takes commands only between two driver reads; the rest
      // wait here, in order.
      queued_.front() = std::move(sent.error().value);
      return;
    }
    // The thread has ended: there are no glasses to take the command.
    const FusionCommand lost = std::move(sent.error().value);
    queued_.pop_front();
    KX_WARN(kTarget, "{} not sent: no glasses connected", kx::debug(lost));
    if (std::holds_alternative<fc::StartCalibration>(lost))
      notices_.push_back(fe::Error{std::string(kCalibrationWithoutGlasses)});
  }
}

void ArBridge::shutdown() { stop(kExitDeadline); }

void ArBridge::stop(std::chrono::milliseconds deadline) {
  kx::ar_drivers::mark_app_exiting();
  bool running;
  {
    std::lock_guard lock(slot_->mutex);
    running = slot_->handle.has_value();
  }
  if (!running) {
    // Inert, or shut down before: nothing to wait for.
    queued_.clear();
    (void)commands_.try_send(FusionCommand{fc::Shutdown{}});
    return;
  }
  // The queued commands go first, then `Shutdown`. The sends give up at the
  // deadline: with the command channel full and the thread waiting on a
  // full event channel they would never go through.
  queued_.push_back(FusionCommand{fc::Shutdown{}});
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!queued_.empty()) {
    auto sent = commands_.send_timeout(std::move(queued_.front()), until - std::chrono::steady_clock::now());
    queued_.pop_front();
    if (!sent) break;
  }
  queued_.clear();
  join_with_deadline(slot_, deadline);
}

}  // namespace kx::ar_bridge
