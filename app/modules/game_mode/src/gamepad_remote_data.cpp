#include "game_mode/gamepad_remote_data.hpp"

namespace kx::game_mode {
namespace {

std::uint16_t u16_le(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

std::optional<GamepadRemoteData> GamepadRemoteData::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  GamepadRemoteData d;
  d.buttons = u16_le(bytes, 0);
  d.leftTrigger = bytes[2];
  d.rightTrigger = bytes[3];
  d.thumbLX = static_cast<std::int16_t>(u16_le(bytes, 4));
  d.thumbLY = static_cast<std::int16_t>(u16_le(bytes, 6));
  d.thumbRX = static_cast<std::int16_t>(u16_le(bytes, 8));
  d.thumbRY = static_cast<std::int16_t>(u16_le(bytes, 10));
  return d;
}

kx::bridge::VigemXboxGamepadState GamepadRemoteData::toVigemXboxGamepadState() const {
  return {buttons, leftTrigger, rightTrigger, thumbLX, thumbLY, thumbRX, thumbRY};
}

}  // namespace kx::game_mode
