#pragma once
// The key vocabulary of the low-level input layer: `InputKey` and each named
// key's Windows virtual-key code and scan code (set-1 make code; extended
// keys carry 0xE0 in the high byte). The hooks turn virtual-key codes into
// keys with `key_from_vk`; injection and window posting send keys through
// `vk_of_key` and `scan_code_of_key`.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/debug.hpp"
#include "base/describe.hpp"

namespace kx::input_events {

// X(name, virtual-key code, scan code); kNone: the key has no such code, a
// scan code of 0: the key is sent by its virtual-key code. The order matters:
// `key_from_vk` takes the first key that has a code.
#define KX_INPUT_KEYS(X) \
  X(Alt, 0xA4, 0x38) \
  X(AltGr, 0xA5, 0xE038) \
  X(Backspace, 0x08, 0x0E) \
  X(CapsLock, 0x14, 0x3A) \
  X(ControlLeft, 0xA2, 0x1D) \
  X(ControlRight, 0xA3, 0xE01D) \
  X(Delete, 0x2E, 0xE053) \
  X(DownArrow, 0x28, 0xE050) \
  X(End, 0x23, 0xE04F) \
  X(Escape, 0x1B, 0x01) \
  X(F1, 0x70, 0x3B) \
  X(F10, 0x79, 0x44) \
  X(F11, 0x7A, 0x57) \
  X(F12, 0x7B, 0x58) \
  X(F13, 0x7C, 0x64) \
  X(F14, 0x7D, 0x65) \
  X(F15, 0x7E, 0x66) \
  X(F16, 0x7F, 0x67) \
  X(F17, 0x80, 0x68) \
  X(F18, 0x81, 0x69) \
  X(F19, 0x82, 0x6A) \
  X(F20, 0x83, 0x6B) \
  X(F21, 0x84, 0x6C) \
  X(F22, 0x85, 0x6D) \
  X(F23, 0x86, 0x6E) \
  X(F24, 0x87, 0x76) \
  X(F2, 0x71, 0x3C) \
  X(F3, 0x72, 0x3D) \
  X(F4, 0x73, 0x3E) \
  X(F5, 0x74, 0x3F) \
  X(F6, 0x75, 0x40) \
  X(F7, 0x76, 0x41) \
  X(F8, 0x77, 0x42) \
  X(F9, 0x78, 0x43) \
  X(Home, 0x24, 0xE047) \
  X(LeftArrow, 0x25, 0xE04B) \
  X(MetaLeft, 0x5B, 0xE05B) \
  X(MetaRight, 0x5C, 0xE05C) \
  X(PageDown, 0x22, 0xE051) \
  X(PageUp, 0x21, 0xE049) \
  X(Return, 0x0D, 0x1C) \
  X(RightArrow, 0x27, 0xE04D) \
  X(ShiftLeft, 0xA0, 0x2A) \
  X(ShiftRight, 0xA1, 0x36) \
  X(Space, 0x20, 0x39) \
  X(Tab, 0x09, 0x0F) \
  X(UpArrow, 0x26, 0xE048) \
  X(PrintScreen, 0x2C, 0xE037) \
  X(ScrollLock, 0x91, 0x46) \
  X(Pause, 0x13, 0x00) \
  X(NumLock, 0x90, 0x45) \
  X(BackQuote, 0xC0, 0x29) \
  X(Num1, 0x31, 0x02) \
  X(Num2, 0x32, 0x03) \
  X(Num3, 0x33, 0x04) \
  X(Num4, 0x34, 0x05) \
  X(Num5, 0x35, 0x06) \
  X(Num6, 0x36, 0x07) \
  X(Num7, 0x37, 0x08) \
  X(Num8, 0x38, 0x09) \
  X(Num9, 0x39, 0x0A) \
  X(Num0, 0x30, 0x0B) \
  X(Minus, 0xBD, 0x0C) \
  X(Equal, 0xBB, 0x0D) \
  X(KeyQ, 0x51, 0x10) \
  X(KeyW, 0x57, 0x11) \
  X(KeyE, 0x45, 0x12) \
  X(KeyR, 0x52, 0x13) \
  X(KeyT, 0x54, 0x14) \
  X(KeyY, 0x59, 0x15) \
  X(KeyU, 0x55, 0x16) \
  X(KeyI, 0x49, 0x17) \
  X(KeyO, 0x4F, 0x18) \
  X(KeyP, 0x50, 0x19) \
  X(LeftBracket, 0xDB, 0x1A) \
  X(RightBracket, 0xDD, 0x1B) \
  X(KeyA, 0x41, 0x1E) \
  X(KeyS, 0x53, 0x1F) \
  X(KeyD, 0x44, 0x20) \
  X(KeyF, 0x46, 0x21) \
  X(KeyG, 0x47, 0x22) \
  X(KeyH, 0x48, 0x23) \
  X(KeyJ, 0x4A, 0x24) \
  X(KeyK, 0x4B, 0x25) \
  X(KeyL, 0x4C, 0x26) \
  X(SemiColon, 0xBA, 0x27) \
  X(Quote, 0xDE, 0x28) \
  X(BackSlash, 0xDC, 0x2B) \
  X(IntlBackslash, 0xE2, 0x56) \
  X(IntlRo, 0xE2, 0x73) \
  X(IntlYen, 0xDC, 0x7D) \
  X(KanaMode, 0x00, 0x70) \
  X(KeyZ, 0x5A, 0x2C) \
  X(KeyX, 0x58, 0x2D) \
  X(KeyC, 0x43, 0x2E) \
  X(KeyV, 0x56, 0x2F) \
  X(KeyB, 0x42, 0x30) \
  X(KeyN, 0x4E, 0x31) \
  X(KeyM, 0x4D, 0x32) \
  X(Comma, 0xBC, 0x33) \
  X(Dot, 0xBE, 0x34) \
  X(Slash, 0xBF, 0x35) \
  X(Insert, 0x2D, 0xE052) \
  X(KpReturn, 0x0D, 0xE01C) \
  X(KpMinus, 0x6D, 0x4A) \
  X(KpPlus, 0x6B, 0x4E) \
  X(KpMultiply, 0x6A, 0x37) \
  X(KpDivide, 0x6F, 0xE035) \
  X(KpDecimal, 0x6E, 0x53) \
  X(KpEqual, 0x00, 0x59) \
  X(KpComma, 0x00, 0x7E) \
  X(Kp0, 0x60, 0x52) \
  X(Kp1, 0x61, 0x4F) \
  X(Kp2, 0x62, 0x50) \
  X(Kp3, 0x63, 0x51) \
  X(Kp4, 0x64, 0x4B) \
  X(Kp5, 0x65, 0x4C) \
  X(Kp6, 0x66, 0x4D) \
  X(Kp7, 0x67, 0x47) \
  X(Kp8, 0x68, 0x48) \
  X(Kp9, 0x69, 0x49) \
  X(VolumeUp, 0xAF, 0xE030) \
  X(VolumeDown, 0xAE, 0xE02E) \
  X(VolumeMute, 0xAD, 0xE020) \
  X(Lang1, 0x1D, 0x7B) \
  X(Lang2, 0x1C, 0x79) \
  X(Lang3, 0x00, 0x78) \
  X(Lang4, 0x00, 0x77) \
  X(Lang5, 0x00, 0x76) \
  X(Function, kNone, kNone) \
  X(Apps, 0x5D, 0xE05D) \
  X(Cancel, 0x03, 0x00) \
  X(Clear, 0x0C, 0x00) \
  X(Kana, 0x15, 0x80) \
  X(Hangul, kNone, kNone) \
  X(Junja, 0x17, 0x00) \
  X(Final, 0x18, 0x00) \
  X(Hanja, 0x19, 0xF1) \
  X(Hanji, kNone, kNone) \
  X(Print, 0x2A, 0x00) \
  X(Select, 0x29, 0x00) \
  X(Execute, 0x2B, 0x00) \
  X(Help, 0x2F, 0x00) \
  X(Sleep, 0x5F, 0x00) \
  X(Separator, 0x6C, 0x00)

/// The 145 named keys, in the order of the key-code table.
enum class Key : std::uint8_t {
#define KX_INPUT_KEY_ENUM_(name, vk, scan) name,
  KX_INPUT_KEYS(KX_INPUT_KEY_ENUM_)
#undef KX_INPUT_KEY_ENUM_
};

namespace detail {
inline constexpr std::int32_t kNone = -1;
inline constexpr kx::EnumName<Key> kKeyNames[] = {
#define KX_INPUT_KEY_NAME_(name, vk, scan) {Key::name, #name},
    KX_INPUT_KEYS(KX_INPUT_KEY_NAME_)
#undef KX_INPUT_KEY_NAME_
};
}  // namespace detail

inline constexpr auto kKeyNames = std::to_array(detail::kKeyNames);
inline constexpr std::size_t kNamedKeyCount = kKeyNames.size();
KX_ENUM_TABLE(Key, kKeyNames)

/// A platform key code that is not tied to a named key.
namespace raw_key_code {
struct ScanCode {
  std::uint32_t value = 0;
  bool operator==(const ScanCode&) const = default;
};
KX_VARIANT_NEWTYPE(ScanCode, value)
struct WinVirtualKeycode {
  std::uint32_t value = 0;
  bool operator==(const WinVirtualKeycode&) const = default;
};
KX_VARIANT_NEWTYPE(WinVirtualKeycode, value)
struct LinuxXorgKeycode {
  std::uint32_t value = 0;
  bool operator==(const LinuxXorgKeycode&) const = default;
};
KX_VARIANT_NEWTYPE(LinuxXorgKeycode, value)
struct LinuxConsoleKeycode {
  std::uint32_t value = 0;
  bool operator==(const LinuxConsoleKeycode&) const = default;
};
KX_VARIANT_NEWTYPE(LinuxConsoleKeycode, value)
struct MacVirtualKeycode {
  std::uint32_t value = 0;
  bool operator==(const MacVirtualKeycode&) const = default;
};
KX_VARIANT_NEWTYPE(MacVirtualKeycode, value)
using RawKeyCode = std::variant<ScanCode, WinVirtualKeycode, LinuxXorgKeycode, LinuxConsoleKeycode, MacVirtualKeycode>;
KX_VARIANT_ENUM(RawKeyCode)
}  // namespace raw_key_code
using raw_key_code::RawKeyCode;

/// A key without a name, by its platform code.
struct UnknownKey {
  std::uint32_t code = 0;
  bool operator==(const UnknownKey&) const = default;
};
KX_VARIANT_NEWTYPE_NAMED(UnknownKey, "Unknown", code)

/// A key given by a raw platform code.
struct RawKey {
  RawKeyCode code;
  bool operator==(const RawKey&) const = default;
};
KX_VARIANT_NEWTYPE(RawKey, code)

/// A key as the low-level input layer reports and sends it.
using InputKey = std::variant<Key, UnknownKey, RawKey>;

/// The key with virtual-key code `vk`: the first named key that has it, or
/// `Unknown` with the code (always `Unknown` above 226).
InputKey key_from_vk(std::uint16_t vk);
/// The key's virtual-key code; none for a raw key or a key without one.
std::optional<std::uint32_t> vk_of_key(const InputKey& key);
/// The key's scan code (0: sent by its virtual-key code); none for a raw key
/// or a key without one.
std::optional<std::uint32_t> scan_code_of_key(const InputKey& key);

/// The text form printed for a key: "Return", "Unknown(300)",
/// "RawKey(ScanCode(5))".
std::string to_text(const InputKey& key);

void kx_debug(kx::Tag<InputKey>, kx::DebugWriter& w, const InputKey& key);

}  // namespace kx::input_events
