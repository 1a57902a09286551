#include "mcu.hpp"

#include <chrono>
#include <condition_variable>

#include <fmt/format.h>

#include "ar_drivers/xreal_air_packets.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"

namespace kx::ar_drivers::xreal_air {
namespace {

constexpr const char* kTarget = "ar_drivers::xreal_air";
constexpr int kReplyWaitMs = 1000;
constexpr int kAckWaitMs = 250;
constexpr int kMaxUnrelated = 64;
constexpr int kAckTries = 8;
// A device that never stops sending must not keep a drain going for ever.
constexpr int kMaxDrainReads = 64;

GlassesResult<void> write_all(kx::platform::HidDevice& device, std::span<const std::uint8_t> bytes) {
  auto written = device.write(bytes);
  if (!written) return tl::unexpected(GlassesError::hid(written.error().message));
  return {};
}

std::array<std::uint8_t, 8> time_bytes() {
  std::array<std::uint8_t, 8> out{};
  const std::uint64_t now = unix_time_ns();
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(now >> (8 * i));
  return out;
}

}  // namespace

std::uint64_t unix_time_ns() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

GlassesResult<std::vector<std::uint8_t>> McuChannel::run_command(std::uint16_t command,
                                                                  std::span<const std::uint8_t> data) {
  std::lock_guard lock(mutex_);
  const auto request = encode_mcu_request(command, data);
  if (auto w = write_all(*device_, request); !w) return tl::unexpected(w.error());
  std::array<std::uint8_t, kPacketSize> buffer{};
  for (int i = 0; i < kMaxUnrelated; ++i) {
    buffer.fill(0);
    auto n = device_->read_timeout(buffer, kReplyWaitMs);
    if (!n) return tl::unexpected(GlassesError::hid(n.error().message));
    if (*n == 0) return tl::unexpected(GlassesError::packet_timeout());
    auto reply = parse_mcu_reply(std::span<const std::uint8_t>(buffer.data(), *n));
    if (!reply) {
      if (reply.error().kind == ParseError::Kind::BadHead)
        return tl::unexpected(GlassesError::other("Malformed packet received"));
      KX_WARN(kTarget, "dropped MCU packet: {}", reply.error().message);
      continue;
    }
    if (reply->command != command) continue;
    return std::move(reply->data);
  }
  return tl::unexpected(GlassesError::other("Received too many unrelated packets"));
}

GlassesResult<void> McuChannel::send_acknowledged_locked(std::uint16_t command, std::span<const std::uint8_t> data) {
  if (auto w = write_all(*device_, encode_mcu_request(command, data)); !w) return w;
  std::array<std::uint8_t, kPacketSize> buffer{};
  for (int i = 0; i < kAckTries; ++i) {
    auto n = device_->read_timeout(buffer, kAckWaitMs);
    if (!n) return tl::unexpected(GlassesError::hid(n.error().message));
    if (*n > 0 && buffer[0] == mcu::kHead) return {};
  }
  return tl::unexpected(GlassesError::other_string(fmt::format("XBX MCU command 0x{:02x} timed out", command)));
}

void McuChannel::drain_locked() {
  std::array<std::uint8_t, kPacketSize> buffer{};
  for (int i = 0; i < kMaxDrainReads; ++i) {
    auto n = device_->read_timeout(buffer, 0);
    if (!n || *n == 0) return;
  }
}

GlassesResult<void> McuChannel::xbx_initialize() {
  std::lock_guard lock(mutex_);
  drain_locked();
  static constexpr std::array<std::uint8_t, 4> kOne{1, 0, 0, 0};
  static constexpr std::array<std::uint8_t, 5> kVersion{'3', '.', '1', '.', '1'};
  struct Step {
    std::uint16_t command;
    std::span<const std::uint8_t> data;
  };
  const Step steps[] = {{0x26, {}}, {0x57, {}}, {0x12, kOne}, {0x02, kOne}, {0x34, {}}, {0x35, {}}, {0x31, kVersion}};
  for (const auto& s : steps)
    if (auto r = send_acknowledged_locked(s.command, s.data); !r) return r;
  for (int i = 0; i < 2; ++i) {
    const auto now = time_bytes();
    if (auto r = send_acknowledged_locked(mcu::kClockSync, now); !r) return r;
  }
  return {};
}

void McuChannel::heartbeat_cycle() {
  std::lock_guard lock(mutex_);
  const auto now = time_bytes();
  (void)device_->write(encode_mcu_request(mcu::kClockSync, now));
  drain_locked();
}

ClockHeartbeat::ClockHeartbeat(std::shared_ptr<McuChannel> channel) : channel_(std::move(channel)) {
  thread_ = std::jthread([channel = channel_](std::stop_token stop) {
    kx::set_thread_name("xreal-heartbeat");
    std::mutex m;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      channel->heartbeat_cycle();
      std::unique_lock lock(m);
      wake.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
    }
  });
}

ClockHeartbeat::~ClockHeartbeat() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

GlassesResult<std::uint8_t> decode_display_mode(bool xbx, std::span<const std::uint8_t> reply) {
  const auto unknown = tl::unexpected(GlassesError::other("Unknown display mode"));
  if (xbx) {
    if (reply.size() < 5) return tl::unexpected(GlassesError::other("Invalid XBX display mode response"));
    std::uint32_t code = static_cast<std::uint32_t>(reply[1]) | (static_cast<std::uint32_t>(reply[2]) << 8) |
                         (static_cast<std::uint32_t>(reply[3]) << 16) | (static_cast<std::uint32_t>(reply[4]) << 24);
    if (code == 0) code = reply[0];
    switch (code) {
      case 1: return 0;
      case 3: return 2;
      case 4: return 3;
      case 10:
      case 11:
      case 17: return 1;
      default: return unknown;
    }
  }
  if (reply.size() < 2) return tl::unexpected(GlassesError::other("Invalid display mode response"));
  switch (reply[1]) {
    case 1: return 0;
    case 3: return 2;
    case 4: return 1;
    case 5: return 0;
    case 8: return 4;
    case 9:
    case 10:
    case 11: return 1;
    default: return unknown;
  }
}

std::optional<std::vector<std::uint8_t>> encode_display_mode(bool xbx, std::uint8_t mode) {
  if (xbx) {
    static constexpr std::array<std::uint8_t, 4> kCodes{1, 11, 3, 4};
    if (mode >= kCodes.size()) return std::nullopt;
    return std::vector<std::uint8_t>{kCodes[mode], 0, 0, 0};
  }
  static constexpr std::array<std::uint8_t, 5> kCodes{1, 11, 3, 9, 8};
  if (mode >= kCodes.size()) return std::nullopt;
  return std::vector<std::uint8_t>{kCodes[mode]};
}

}  // namespace kx::ar_drivers::xreal_air
