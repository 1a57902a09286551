#include "input_events/win_input.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace kx::input_events::win {
namespace {

namespace k = input_event_kind;

/// The wheel amount of the high word, as a signed 16-bit value.
std::int16_t high_word_signed(std::uint32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v >> 16)); }

std::int64_t wheel_notches(std::uint32_t mouse_data) { return high_word_signed(mouse_data) / kWheelDelta; }

/// Rounded toward zero and saturated to 32 bits; not a number gives 0.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::trunc(v));
}

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

/// A wheel amount in notches, times one notch, within the signed 16 bits the
/// wheel messages carry (beyond 273 notches it stays at the largest amount
/// rather than wrapping to the other direction).
std::int16_t wheel_amount(std::int64_t notches) {
  const std::int64_t amount = std::clamp<std::int64_t>(notches, -32768, 32767) * kWheelDelta;
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(amount, -32768, 32767));
}

bool is_extended(std::uint32_t scan) { return scan >= 0xE000 && scan <= 0xE1FF; }

/// A key as `simulate` and `simulate_to_window` send it: its virtual-key
/// code, and its scan code after an unknown code that belongs to a named
/// key was replaced by that key.
struct SendableKey {
  std::uint32_t vk = 0;
  std::uint32_t scan = 0;
};

tl::expected<SendableKey, SimulateError> sendable(const InputKey& key) {
  const auto vk = vk_of_key(key);
  if (!vk) return tl::unexpected(SimulateError{});
  InputKey sent = key;
  if (const auto* unknown = std::get_if<UnknownKey>(&key); unknown && unknown->code <= 0xFFFF)
    sent = key_from_vk(static_cast<std::uint16_t>(unknown->code));
  const auto scan = scan_code_of_key(sent);
  if (!scan) return tl::unexpected(SimulateError{});
  return SendableKey{*vk, *scan};
}

tl::expected<KeyboardInputRecord, SimulateError> key_record(const InputKey& key, bool up,
                                                           const KeyboardLayout& layout) {
  const std::uint32_t up_flag = up ? kKeyeventfKeyUp : 0;
  if (const auto* raw = std::get_if<RawKey>(&key)) {
    std::uint32_t scan = 0;
    if (const auto* s = std::get_if<raw_key_code::ScanCode>(&raw->code)) {
      scan = s->value;
    } else if (const auto* v = std::get_if<raw_key_code::WinVirtualKeycode>(&raw->code)) {
      scan = layout.vk_to_scan(v->value);
    } else {
      return tl::unexpected(SimulateError{});
    }
    return KeyboardInputRecord{0, static_cast<std::uint16_t>(scan),
                               kKeyeventfScanCode | up_flag | (is_extended(scan) ? kKeyeventfExtendedKey : 0)};
  }
  auto k = sendable(key);
  if (!k) return tl::unexpected(k.error());
  if (k->scan != 0)
    return KeyboardInputRecord{0, static_cast<std::uint16_t>(k->scan),
                               kKeyeventfScanCode | up_flag | (is_extended(k->scan) ? kKeyeventfExtendedKey : 0)};
  return KeyboardInputRecord{static_cast<std::uint16_t>(k->vk), 0, up_flag};
}

MouseInputRecord button_record(const InputButton& button, bool up) {
  namespace b = global_mouse_button;
  return std::visit(
      [up](const auto& v) -> MouseInputRecord {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, b::Left>) return {0, 0, 0, up ? kMouseeventfLeftUp : kMouseeventfLeftDown};
        if constexpr (std::is_same_v<V, b::Right>) return {0, 0, 0, up ? kMouseeventfRightUp : kMouseeventfRightDown};
        if constexpr (std::is_same_v<V, b::Middle>)
          return {0, 0, 0, up ? kMouseeventfMiddleUp : kMouseeventfMiddleDown};
        if constexpr (std::is_same_v<V, b::Unknown>) return {0, 0, v.value, up ? kMouseeventfXUp : kMouseeventfXDown};
      },
      button);
}

std::uint32_t pack_words(std::int64_t low, std::int64_t high) {
  return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(low))) |
         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16);
}

tl::expected<PostedMessage, SimulateError> key_message(const InputKey& key, bool up, const KeyboardLayout& layout) {
  if (std::holds_alternative<RawKey>(key)) return tl::unexpected(SimulateError{});
  auto k = sendable(key);
  if (!k) return tl::unexpected(k.error());
  std::uint64_t wparam = 0;
  std::uint32_t scan = 0;
  if (k->scan != 0) {
    wparam = layout.scan_to_vk(k->scan) & 0xFFFF;
    scan = k->scan;
  } else {
    wparam = k->vk;
    scan = layout.vk_to_scan(k->vk);
  }
  std::uint32_t lparam = (scan & 0xFF) << 16;
  if (is_extended(scan)) lparam |= 1u << 24;
  if (up) lparam |= (1u << 30) | (1u << 31);
  return PostedMessage{up ? kWmKeyUp : kWmKeyDown, wparam, lparam};
}

tl::expected<PostedMessage, SimulateError> positioned_button_message(const InputButton& button, bool up, double x,
                                                                     double y) {
  namespace b = global_mouse_button;
  std::uint32_t message = 0;
  if (std::holds_alternative<b::Left>(button)) {
    message = up ? kWmLButtonUp : kWmLButtonDown;
  } else if (std::holds_alternative<b::Right>(button)) {
    message = up ? kWmRButtonUp : kWmRButtonDown;
  } else if (std::holds_alternative<b::Middle>(button)) {
    message = up ? kWmMButtonUp : kWmMButtonDown;
  } else {
    return tl::unexpected(SimulateError{});
  }
  const std::int64_t low = std::clamp<std::int64_t>(saturate_i32(x), 0, 65535);
  const std::int64_t high = std::max<std::int64_t>(saturate_i32(y), 0);
  return PostedMessage{message, 0, pack_words(low, high)};
}

}  // namespace

std::optional<HookEvent> event_from_hook_message(std::uint32_t message, const KeyboardHookRecord& record) {
  const std::uint32_t c = record.vk_code == kVkPacket ? record.scan_code : record.vk_code;
  const auto code = static_cast<std::uint16_t>(c);
  switch (message) {
    case kWmKeyDown:
    case kWmSysKeyDown:
      return HookEvent{k::KeyDown{key_from_vk(code)}, code};
    case kWmKeyUp:
    case kWmSysKeyUp:
      return HookEvent{k::KeyUp{key_from_vk(code)}, code};
    default:
      return std::nullopt;
  }
}

std::optional<HookEvent> event_from_hook_message(std::uint32_t message, const MouseHookRecord& record) {
  namespace b = global_mouse_button;
  switch (message) {
    case kWmMouseMove:
      return HookEvent{k::PointerMove{static_cast<double>(record.x), static_cast<double>(record.y)}};
    case kWmLButtonDown:
      return HookEvent{k::ButtonDown{b::Left{}}};
    case kWmLButtonUp:
      return HookEvent{k::ButtonUp{b::Left{}}};
    case kWmRButtonDown:
      return HookEvent{k::ButtonDown{b::Right{}}};
    case kWmRButtonUp:
      return HookEvent{k::ButtonUp{b::Right{}}};
    case kWmMButtonDown:
      return HookEvent{k::ButtonDown{b::Middle{}}};
    case kWmMButtonUp:
      return HookEvent{k::ButtonUp{b::Middle{}}};
    case kWmXButtonDown:
      return HookEvent{k::ButtonDown{b::Unknown{(record.mouse_data >> 16) & 0xFF}}};
    case kWmXButtonUp:
      return HookEvent{k::ButtonUp{b::Unknown{(record.mouse_data >> 16) & 0xFF}}};
    case kWmMouseWheel:
      return HookEvent{k::WheelScroll{0, wheel_notches(record.mouse_data)}};
    case kWmMouseHWheel:
      return HookEvent{k::WheelScroll{wheel_notches(record.mouse_data), 0}};
    default:
      return std::nullopt;
  }
}

std::uint32_t hook_scan_code(const KeyboardHookRecord& record) {
  const std::uint32_t scan = record.scan_code;
  if ((record.flags & kLlkhfExtended) && scan != 0x36 && scan != 0x45) return scan + 0xE000;
  return scan;
}

std::optional<InputEvent> hook_input_event(std::uint32_t message, const KeyboardHookRecord& record,
                                           std::uint64_t time) {
  auto event = event_from_hook_message(message, record);
  if (!event) return std::nullopt;
  return InputEvent{std::move(event->kind), time, event->virtual_code, hook_scan_code(record), record.extra_info};
}

std::optional<InputEvent> hook_input_event(std::uint32_t message, const MouseHookRecord& record, std::uint64_t time) {
  auto event = event_from_hook_message(message, record);
  if (!event) return std::nullopt;
  return InputEvent{std::move(event->kind), time, 0, 0, record.extra_info};
}

std::uint64_t file_time_from_unix_nanos(std::int64_t unix_nanos) {
  constexpr std::int64_t kUnixEpochAsFileTime = 116'444'736'000'000'000;
  return static_cast<std::uint64_t>(unix_nanos / 100 + kUnixEpochAsFileTime);
}

std::uint64_t file_time_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return file_time_from_unix_nanos(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

std::uint32_t VocabularyLayout::vk_to_scan(std::uint32_t vk) const {
  if (vk > 0xFFFF) return 0;
  const InputKey key = key_from_vk(static_cast<std::uint16_t>(vk));
  if (!std::holds_alternative<Key>(key)) return 0;
  return scan_code_of_key(key).value_or(0);
}

std::uint32_t VocabularyLayout::scan_to_vk(std::uint32_t scan) const {
  if (scan == 0) return 0;
  for (const auto& [key, name] : kKeyNames) {
    if (scan_code_of_key(key) == scan) return vk_of_key(key).value_or(0);
  }
  return 0;
}

tl::expected<std::vector<InputRecord>, SimulateError> input_records(const InputEventKind& kind, VirtualScreen screen,
                                                                   const KeyboardLayout& layout) {
  using Records = std::vector<InputRecord>;
  using Result = tl::expected<Records, SimulateError>;
  return std::visit(
      [&](const auto& e) -> Result {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, k::KeyDown> || std::is_same_v<E, k::KeyUp>) {
          auto record = key_record(e.key, std::is_same_v<E, k::KeyUp>, layout);
          if (!record) return tl::unexpected(record.error());
          return Records{*record};
        } else if constexpr (std::is_same_v<E, k::ButtonDown> || std::is_same_v<E, k::ButtonUp>) {
          return Records{button_record(e.button, std::is_same_v<E, k::ButtonUp>)};
        } else if constexpr (std::is_same_v<E, k::PointerMove>) {
          if (screen.width <= 0 || screen.height <= 0) return tl::unexpected(SimulateError{});
          // The coordinate plus one: the system maps back by truncating.
          const std::int64_t dx = (std::int64_t{saturate_i32(e.x)} + 1) * 65535 / screen.width;
          const std::int64_t dy = (std::int64_t{saturate_i32(e.y)} + 1) * 65535 / screen.height;
          return Records{MouseInputRecord{clamp_i32(dx), clamp_i32(dy), 0,
                                          kMouseeventfMove | kMouseeventfAbsolute | kMouseeventfVirtualDesk}};
        } else if constexpr (std::is_same_v<E, k::WheelScroll>) {
          auto in_range = [](std::int64_t d) { return d >= -32768 && d <= 32767; };
          // Both amounts are checked before anything is sent.
          if (!in_range(e.delta_x) || !in_range(e.delta_y)) return tl::unexpected(SimulateError{});
          Records out;
          auto data = [](std::int64_t notches) {
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(wheel_amount(notches)));
          };
          if (e.delta_x != 0) out.push_back(MouseInputRecord{0, 0, data(e.delta_x), kMouseeventfHWheel});
          if (e.delta_y != 0) out.push_back(MouseInputRecord{0, 0, data(e.delta_y), kMouseeventfWheel});
          return out;
        } else {
          return tl::unexpected(SimulateError{});  // positioned buttons are for windows only
        }
      },
      kind);
}

tl::expected<std::vector<PostedMessage>, SimulateError> window_messages(const InputEventKind& kind,
                                                                       Point window_origin, Point cursor,
                                                                       const KeyboardLayout& layout) {
  using Messages = std::vector<PostedMessage>;
  using Result = tl::expected<Messages, SimulateError>;
  return std::visit(
      [&](const auto& e) -> Result {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, k::KeyDown> || std::is_same_v<E, k::KeyUp>) {
          auto m = key_message(e.key, std::is_same_v<E, k::KeyUp>, layout);
          if (!m) return tl::unexpected(m.error());
          return Messages{*m};
        } else if constexpr (std::is_same_v<E, k::ButtonDownAt> || std::is_same_v<E, k::ButtonUpAt>) {
          auto m = positioned_button_message(e.button, std::is_same_v<E, k::ButtonUpAt>, e.x, e.y);
          if (!m) return tl::unexpected(m.error());
          return Messages{*m};
        } else if constexpr (std::is_same_v<E, k::PointerMove>) {
          const std::int64_t x = std::int64_t{saturate_i32(e.x)} - window_origin.x;
          const std::int64_t y = std::int64_t{saturate_i32(e.y)} - window_origin.y;
          return Messages{PostedMessage{kWmMouseMove, 0, pack_words(x, y)}};
        } else if constexpr (std::is_same_v<E, k::WheelScroll>) {
          const std::uint32_t at = pack_words(std::int64_t{cursor.x} - window_origin.x,
                                              std::int64_t{cursor.y} - window_origin.y);
          auto wparam = [](std::int64_t notches) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(wheel_amount(notches))) << 16;
          };
          Messages out;
          if (e.delta_y != 0) out.push_back(PostedMessage{kWmMouseWheel, wparam(e.delta_y), at});
          if (e.delta_x != 0) out.push_back(PostedMessage{kWmMouseHWheel, wparam(e.delta_x), at});
          return out;
        } else {
          return tl::unexpected(SimulateError{});  // a button needs a position
        }
      },
      kind);
}

bool is_button_message(std::uint32_t message) {
  switch (message) {
    case kWmLButtonDown:
    case kWmLButtonUp:
    case kWmRButtonDown:
    case kWmRButtonUp:
    case kWmMButtonDown:
    case kWmMButtonUp:
      return true;
    default:
      return false;
  }
}

}  // namespace kx::input_events::win
