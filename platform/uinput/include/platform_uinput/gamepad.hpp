#pragma once
// A virtual Xbox 360 pad. On Linux the pad is a uinput device that games see
// like a wired pad; the bus is "installed" when /dev/uinput is writable.
//
// Thread: a bus and its pads are used by one thread at a time.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace kx::platform {

/// The pad's state in the XInput layout.
struct GamepadState {
  std::uint16_t buttons = 0;
  std::uint8_t left_trigger = 0;
  std::uint8_t right_trigger = 0;
  std::int16_t thumb_lx = 0;
  std::int16_t thumb_ly = 0;
  std::int16_t thumb_rx = 0;
  std::int16_t thumb_ry = 0;
  bool operator==(const GamepadState&) const = default;
};

/// XInput button bits.
namespace xusb {
inline constexpr std::uint16_t kDpadUp = 0x0001, kDpadDown = 0x0002, kDpadLeft = 0x0004, kDpadRight = 0x0008,
                               kStart = 0x0010, kBack = 0x0020, kLeftThumb = 0x0040, kRightThumb = 0x0080,
                               kLeftShoulder = 0x0100, kRightShoulder = 0x0200, kGuide = 0x0400, kA = 0x1000,
                               kB = 0x2000, kX = 0x4000, kY = 0x8000;
}

/// One evdev event of the pad (type, code, value).
struct PadEvent {
  std::uint16_t type = 0;
  std::uint16_t code = 0;
  std::int32_t value = 0;
  bool operator==(const PadEvent&) const = default;
};

/// The evdev events that bring a pad to `state`, ending in a sync report.
/// Sticks keep the XInput range; the Y axes are flipped to evdev's "down is
/// positive"; the d-pad becomes the hat axes.
std::vector<PadEvent> gamepad_events(const GamepadState& state);

class VirtualGamepad {
 public:
  virtual ~VirtualGamepad() = default;
  virtual tl::expected<void, std::string> update(const GamepadState& state) = 0;
};

class GamepadBus {
 public:
  virtual ~GamepadBus() = default;
  virtual bool installed() const = 0;
  /// Plugs in a new pad; it is unplugged when the returned object goes.
  virtual tl::expected<std::unique_ptr<VirtualGamepad>, std::string> connect_xbox360() = 0;
};

/// Pads through /dev/uinput.
class UinputBus final : public GamepadBus {
 public:
  explicit UinputBus(std::string device = "/dev/uinput") : device_(std::move(device)) {}
  bool installed() const override;
  tl::expected<std::unique_ptr<VirtualGamepad>, std::string> connect_xbox360() override;

 private:
  std::string device_;
};

/// A bus that records what its pads are sent (tests).
class RecordingBus final : public GamepadBus {
 public:
  struct Log {
    std::mutex mutex;
    int connects = 0;     // guarded by mutex
    int disconnects = 0;  // guarded by mutex
    std::vector<GamepadState> states;  // guarded by mutex
  };
  explicit RecordingBus(bool installed = true) : installed_(installed), log_(std::make_shared<Log>()) {}
  bool installed() const override { return installed_; }
  tl::expected<std::unique_ptr<VirtualGamepad>, std::string> connect_xbox360() override;
  std::shared_ptr<Log> log() const { return log_; }

 private:
  bool installed_;
  std::shared_ptr<Log> log_;
};

}  // namespace kx::platform
