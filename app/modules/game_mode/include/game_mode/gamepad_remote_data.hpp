#pragma once
// The gamepad datagram: one complete Xbox 360 controller state in 12 bytes,
// little-endian, no header, no checksum, no sequence number.
//
//   offset size type  field
//   0      2    u16   buttons (XInput button flags)
//   2      1    u8    left trigger
//   3      1    u8    right trigger
//   4      2    i16   left stick X
//   6      2    i16   left stick Y
//   8      2    i16   right stick X
//   10     2    i16   right stick Y
//
// A datagram shorter than 12 bytes is no state; bytes after the twelfth are
// ignored.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bridge/records.hpp"

namespace kx::game_mode {

struct GamepadRemoteData {
  static constexpr std::size_t kSize = 12;

  std::uint16_t buttons = 0;
  std::uint8_t leftTrigger = 0;
  std::uint8_t rightTrigger = 0;
  std::int16_t thumbLX = 0;
  std::int16_t thumbLY = 0;
  std::int16_t thumbRX = 0;
  std::int16_t thumbRY = 0;

  static std::optional<GamepadRemoteData> decode(std::span<const std::uint8_t> bytes);
  /// The same seven fields, copied one to one.
  kx::bridge::VigemXboxGamepadState toVigemXboxGamepadState() const;

  friend bool operator==(const GamepadRemoteData&, const GamepadRemoteData&) = default;
};

}  // namespace kx::game_mode
