#pragma once
// X key codes and the key vocabulary: the keys of the vocabulary that a PC
// keyboard has, by their physical position. The X server numbers keys by
// the Linux input code plus 8 (the evdev key codes of every current X
// server); through the vocabulary each such key also has its virtual-key
// and scan code, so the hooks and the simulation keep speaking those.

#include <cstdint>
#include <optional>

#include "input_events/keys.hpp"
#include "input_events/win_input.hpp"

namespace kx::input_events {

/// The named key at this X key code; none for a key the vocabulary does not
/// name (media keys and the like).
std::optional<Key> key_of_x_keycode(std::uint8_t keycode);
/// The X key code of a named key; none for keys a PC keyboard does not
/// have under X (`Function`, `Hangul`, `Hanji`, `Clear` ...).
std::optional<std::uint8_t> x_keycode_of_key(Key key);
/// The X key code of the first key of the vocabulary with this scan code
/// (0xE0 prefix for extended keys); none for 0 or an unknown code.
std::optional<std::uint8_t> x_keycode_of_scan(std::uint32_t scan);
/// The X key code of the key `key_from_vk` gives for this virtual-key code.
std::optional<std::uint8_t> x_keycode_of_vk(std::uint32_t vk);

/// The record the keyboard hook would have for the key at this X key code;
/// none for a key outside the vocabulary.
std::optional<win::KeyboardHookRecord> keyboard_hook_record(std::uint8_t keycode);

}  // namespace kx::input_events
