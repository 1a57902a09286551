#pragma once
// The XREAL Air MCU interface: request/response exchanges, the Xbx
// handshake and the Xbx clock heartbeat.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "ar_drivers/hid_manager.hpp"

namespace kx::ar_drivers::xreal_air {

/// The MCU interface behind a mutex, shared by the driver and the heartbeat.
///
/// Thread: any; every exchange holds the mutex from its write to its last read.
class McuChannel {
 public:
  explicit McuChannel(HidDeviceHandle device) : device_(std::move(device)) {}

  /// Sends a command and returns the data of the reply with the same
  /// command id. Errors: `HidError`; `PacketTimeout` when nothing arrives
  /// within 1000 ms; `Other` "Malformed packet received" for a packet that
  /// is not an MCU packet; `Other` "Received too many unrelated packets"
  /// after 64 others. Packets whose length field does not fit the packet
  /// are logged and count as unrelated; checksums are not verified.
  GlassesResult<std::vector<std::uint8_t>> run_command(std::uint16_t command, std::span<const std::uint8_t> data);

  /// The Xbx handshake: drain, the seven set-up commands, two clock syncs,
  /// each acknowledged. Errors: the first failure.
  GlassesResult<void> xbx_initialize();

  /// One heartbeat cycle: a clock sync without waiting for its reply, then
  /// a drain. I/O errors are ignored.
  void heartbeat_cycle();

 private:
  GlassesResult<void> send_acknowledged_locked(std::uint16_t command, std::span<const std::uint8_t> data);
  void drain_locked();

  std::mutex mutex_;
  HidDeviceHandle device_;  // guarded by mutex_
};

/// The current wall-clock time in nanoseconds since the Unix epoch (0 before it).
std::uint64_t unix_time_ns();

/// Runs `heartbeat_cycle` every 100 ms until destroyed.
class ClockHeartbeat {
 public:
  explicit ClockHeartbeat(std::shared_ptr<McuChannel> channel);
  ~ClockHeartbeat();
  ClockHeartbeat(const ClockHeartbeat&) = delete;
  ClockHeartbeat& operator=(const ClockHeartbeat&) = delete;

 private:
  std::shared_ptr<McuChannel> channel_;
  std::jthread thread_;
};

/// The display mode (0..4) of a reply to command 0x07.
GlassesResult<std::uint8_t> decode_display_mode(bool xbx, std::span<const std::uint8_t> reply);
/// The command 0x08 data for a display mode; none for a mode the model lacks.
std::optional<std::vector<std::uint8_t>> encode_display_mode(bool xbx, std::uint8_t mode);

}  // namespace kx::ar_drivers::xreal_air
