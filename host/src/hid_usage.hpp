#pragma once
// USB HID keyboard usages (page 0x07) as Linux input key codes.

#include <cstdint>
#include <optional>

namespace kx::host {

/// The Linux input key code (KEY_*) of a keyboard-page usage. The usage may
/// carry the page in its upper 16 bits (0x0007'0004); none for other pages
/// and for usages without a key.
std::optional<unsigned> linuxKeyOfHidUsage(std::uint32_t usage);

/// X servers with evdev key codes (Xorg, Xvfb, Xwayland) number each key as
/// its Linux key code plus 8.
inline constexpr unsigned kEvdevKeycodeOffset = 8;

}  // namespace kx::host
