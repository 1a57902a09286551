#pragma once
// The input records of the system this module was designed around, and the
// pure steps between them and input events: what a low-level hook record
// reports, which input records `simulate` sends, and which window messages
// `simulate_to_window` posts. The X11 back end (x_keys.hpp, hooks.hpp,
// simulate.hpp) speaks in these records, so the rules live in one place.
//
// Codes and flags are those of the Windows API (WM_*, LLKHF_*, KEYEVENTF_*,
// MOUSEEVENTF_*); virtual-key and scan codes those of the key vocabulary
// (keys.hpp).

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "input_events/input_event.hpp"

namespace kx::input_events::win {

// Message ids of the low-level hooks and of posted window messages.
inline constexpr std::uint32_t kWmKeyDown = 0x0100;
inline constexpr std::uint32_t kWmKeyUp = 0x0101;
inline constexpr std::uint32_t kWmSysKeyDown = 0x0104;
inline constexpr std::uint32_t kWmSysKeyUp = 0x0105;
inline constexpr std::uint32_t kWmMouseMove = 0x0200;
inline constexpr std::uint32_t kWmLButtonDown = 0x0201;
inline constexpr std::uint32_t kWmLButtonUp = 0x0202;
inline constexpr std::uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr std::uint32_t kWmRButtonDown = 0x0204;
inline constexpr std::uint32_t kWmRButtonUp = 0x0205;
inline constexpr std::uint32_t kWmMButtonDown = 0x0207;
inline constexpr std::uint32_t kWmMButtonUp = 0x0208;
inline constexpr std::uint32_t kWmMouseWheel = 0x020A;
inline constexpr std::uint32_t kWmXButtonDown = 0x020B;
inline constexpr std::uint32_t kWmXButtonUp = 0x020C;
inline constexpr std::uint32_t kWmMouseHWheel = 0x020E;

/// One wheel notch.
inline constexpr std::int32_t kWheelDelta = 120;
/// The virtual-key code of a key packet, whose scan-code field carries a
/// UTF-16 unit.
inline constexpr std::uint32_t kVkPacket = 0xE7;

/// What the low-level keyboard hook receives (KBDLLHOOKSTRUCT).
struct KeyboardHookRecord {
  std::uint32_t vk_code = 0;
  std::uint32_t scan_code = 0;  // 8 bits; the extended flag tells the 0xE0 prefix
  std::uint32_t flags = 0;
  std::uint64_t extra_info = 0;
  bool operator==(const KeyboardHookRecord&) const = default;
};
inline constexpr std::uint32_t kLlkhfExtended = 0x01;

/// What the low-level mouse hook receives (MSLLHOOKSTRUCT).
struct MouseHookRecord {
  std::int32_t x = 0;  // desktop pixels
  std::int32_t y = 0;
  std::uint32_t mouse_data = 0;  // wheel amount or X button number in the high word
  std::uint32_t flags = 0;
  std::uint64_t extra_info = 0;
  bool operator==(const MouseHookRecord&) const = default;
};

/// The event of one hook message, and the virtual-key code it carries (0 for
/// mouse messages).
struct HookEvent {
  InputEventKind kind;
  std::uint16_t virtual_code = 0;
  bool operator==(const HookEvent&) const = default;
};

/// The event of a keyboard hook message; none for other message ids.
std::optional<HookEvent> event_from_hook_message(std::uint32_t message, const KeyboardHookRecord& record);
/// The event of a mouse hook message; none for other ids, double clicks
/// included.
std::optional<HookEvent> event_from_hook_message(std::uint32_t message, const MouseHookRecord& record);
/// The record's scan code with 0xE000 added when it is marked extended,
/// except for right Shift (0x36) and NumLock (0x45), which keep theirs.
std::uint32_t hook_scan_code(const KeyboardHookRecord& record);
/// The complete event a hook hands to its callback, or none.
std::optional<InputEvent> hook_input_event(std::uint32_t message, const KeyboardHookRecord& record,
                                           std::uint64_t time);
std::optional<InputEvent> hook_input_event(std::uint32_t message, const MouseHookRecord& record, std::uint64_t time);

/// A time point as a file time: 100-nanosecond intervals since 1 January
/// 1601 UTC, from nanoseconds since 1 January 1970 UTC.
std::uint64_t file_time_from_unix_nanos(std::int64_t unix_nanos);
/// The current system time as a file time.
std::uint64_t file_time_now();

// Flags of a keyboard input record (KEYEVENTF_*).
inline constexpr std::uint32_t kKeyeventfExtendedKey = 0x0001;
inline constexpr std::uint32_t kKeyeventfKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyeventfScanCode = 0x0008;
// Flags of a mouse input record (MOUSEEVENTF_*).
inline constexpr std::uint32_t kMouseeventfMove = 0x0001;
inline constexpr std::uint32_t kMouseeventfLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseeventfLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseeventfRightDown = 0x0008;
inline constexpr std::uint32_t kMouseeventfRightUp = 0x0010;
inline constexpr std::uint32_t kMouseeventfMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseeventfMiddleUp = 0x0040;
inline constexpr std::uint32_t kMouseeventfXDown = 0x0080;
inline constexpr std::uint32_t kMouseeventfXUp = 0x0100;
inline constexpr std::uint32_t kMouseeventfWheel = 0x0800;
inline constexpr std::uint32_t kMouseeventfHWheel = 0x1000;
inline constexpr std::uint32_t kMouseeventfVirtualDesk = 0x4000;
inline constexpr std::uint32_t kMouseeventfAbsolute = 0x8000;

/// A keyboard input record (KEYBDINPUT; time and extra information 0).
struct KeyboardInputRecord {
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;
  bool operator==(const KeyboardInputRecord&) const = default;
};
/// A mouse input record (MOUSEINPUT; time and extra information 0).
struct MouseInputRecord {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint32_t mouse_data = 0;
  std::uint32_t flags = 0;
  bool operator==(const MouseInputRecord&) const = default;
};
using InputRecord = std::variant<KeyboardInputRecord, MouseInputRecord>;

/// The size of the virtual screen (the whole desktop) in pixels.
struct VirtualScreen {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

/// The keyboard layout's code translations (MapVirtualKeyEx).
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  /// A virtual-key code to its scan code; 0 when the layout has none.
  virtual std::uint32_t vk_to_scan(std::uint32_t vk) const = 0;
  /// A scan code (0xE0 prefix for extended keys) to the virtual-key code
  /// that tells left and right keys apart; 0 when the layout has none.
  virtual std::uint32_t scan_to_vk(std::uint32_t scan) const = 0;
};

/// The layout of the key vocabulary (a US keyboard): the code table of
/// keys.hpp read both ways, the first key of the table winning.
class VocabularyLayout final : public KeyboardLayout {
 public:
  std::uint32_t vk_to_scan(std::uint32_t vk) const override;
  std::uint32_t scan_to_vk(std::uint32_t scan) const override;
};

/// The input records `simulate` sends for one event, in order. `screen` is
/// read only for a pointer move. Errors: keys without codes, raw keys other
/// than scan codes and virtual-key codes, positioned buttons, a zero-sized
/// screen, wheel amounts outside -32768..32767.
tl::expected<std::vector<InputRecord>, SimulateError> input_records(const InputEventKind& kind, VirtualScreen screen,
                                                                   const KeyboardLayout& layout);

/// One posted window message.
struct PostedMessage {
  std::uint32_t message = 0;
  std::uint64_t wparam = 0;
  std::uint32_t lparam = 0;
  bool operator==(const PostedMessage&) const = default;
};

/// A point in desktop pixels.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

/// The messages `simulate_to_window` posts for one event, in order, to a
/// window whose rectangle starts at `window_origin`; `cursor` is the
/// pointer's position (read for the wheel only). Errors: raw keys, keys
/// without codes, buttons without a position, extra buttons.
tl::expected<std::vector<PostedMessage>, SimulateError> window_messages(const InputEventKind& kind,
                                                                       Point window_origin, Point cursor,
                                                                       const KeyboardLayout& layout);

/// True for the message ids of the positioned buttons, after which the
/// post result is printed.
bool is_button_message(std::uint32_t message);

}  // namespace kx::input_events::win
