#pragma once
// What the low-level input layer reports and sends: input events, the hook
// kinds and the two errors, and the target of a window post.

#include <cstdint>
#include <string>
#include <variant>

#include "base/describe.hpp"
#include "input_events/keys.hpp"
#include "input_events/mouse_buttons.hpp"

namespace kx::input_events {

/// A mouse button as the hooks report it and `simulate` sends it: `Left`,
/// `Right`, `Middle`, or `Unknown` with an extra button's number (1 or 2 on
/// a five-button mouse). The same type is stored in the global mouse
/// shortcuts.
using InputButton = GlobalMouseButton;

namespace input_event_kind {
struct KeyDown {
  InputKey key;
  bool operator==(const KeyDown&) const = default;
};
KX_VARIANT_NEWTYPE(KeyDown, key)
struct KeyUp {
  InputKey key;
  bool operator==(const KeyUp&) const = default;
};
KX_VARIANT_NEWTYPE(KeyUp, key)
struct ButtonDown {
  InputButton button;
  bool operator==(const ButtonDown&) const = default;
};
KX_VARIANT_NEWTYPE(ButtonDown, button)
struct ButtonUp {
  InputButton button;
  bool operator==(const ButtonUp&) const = default;
};
KX_VARIANT_NEWTYPE(ButtonUp, button)
/// A button at a position inside the target window (window posts only).
struct ButtonDownAt {
  InputButton button;
  double x = 0;
  double y = 0;
  bool operator==(const ButtonDownAt&) const = default;
};
KX_VARIANT_TUPLE(ButtonDownAt, button, x, y)
struct ButtonUpAt {
  InputButton button;
  double x = 0;
  double y = 0;
  bool operator==(const ButtonUpAt&) const = default;
};
KX_VARIANT_TUPLE(ButtonUpAt, button, x, y)
/// The pointer at a desktop position.
struct PointerMove {
  double x = 0;
  double y = 0;
  bool operator==(const PointerMove&) const = default;
};
KX_VARIANT_TUPLE(PointerMove, x, y)
/// Wheel notches; positive `delta_y` turns away from the user, positive
/// `delta_x` to the right.
struct WheelScroll {
  std::int64_t delta_x = 0;
  std::int64_t delta_y = 0;
  bool operator==(const WheelScroll&) const = default;
};
KX_VARIANT_STRUCT(WheelScroll, KX_FIELD(delta_x), KX_FIELD(delta_y))

using InputEventKind =
    std::variant<KeyDown, KeyUp, ButtonDown, ButtonUp, ButtonDownAt, ButtonUpAt, PointerMove, WheelScroll>;
KX_VARIANT_ENUM(InputEventKind)
}  // namespace input_event_kind
using input_event_kind::InputEventKind;

/// One event as the hooks hand it to their callback.
struct InputEvent {
  InputEventKind kind;
  /// When the hook saw it: 100-nanosecond intervals since 1 January 1601
  /// UTC (a file time).
  std::uint64_t time = 0;
  /// The key's virtual-key code; 0 for mouse events.
  std::uint16_t virtual_code = 0;
  /// The key's scan code, 0xE0 in the high byte for extended keys; 0 for
  /// mouse events.
  std::uint32_t scan_code = 0;
  std::uint64_t extra_info = 0;
  bool operator==(const InputEvent&) const = default;
};

enum class HookKind { Keyboard, Mouse };
KX_ENUM(HookKind, Keyboard, Mouse)

/// A hook that could not be installed, with the system error number.
struct HookError {
  enum class Kind { KeyHookError, MouseHookError };
  Kind kind = Kind::KeyHookError;
  std::uint32_t code = 0;
  bool operator==(const HookError&) const = default;
  /// "KeyHookError(6)".
  std::string to_text() const;
};

/// A failed simulation; it carries no details.
struct SimulateError {
  bool operator==(const SimulateError&) const = default;
  std::string to_text() const { return "SimulateError"; }
};

namespace window_target {
/// A window by its handle (the X window id).
struct Handle {
  std::uint64_t value = 0;
  bool operator==(const Handle&) const = default;
};
KX_VARIANT_NEWTYPE(Handle, value)
/// A window by class name, title, or a part of a title.
struct Name {
  std::string value;
  bool operator==(const Name&) const = default;
};
KX_VARIANT_NEWTYPE(Name, value)
using WindowTarget = std::variant<Handle, Name>;
KX_VARIANT_ENUM(WindowTarget)
}  // namespace window_target
using window_target::WindowTarget;

}  // namespace kx::input_events
