#pragma once
// Input resources: buttons held and just pressed/released, keyboard keys by
// their W3C `code` (physical position), mouse buttons, motion and wheel.
//
// Window back ends write `KeyboardInput`, `MouseButtonInput`, `MouseMotion`
// and `MouseWheel` messages; `InputPlugin` turns them into the resources at
// the start of each frame (PreUpdate), after clearing the just_* flags.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

namespace kx::engine {

class App;

// Every key code, by the name of its W3C `code` value. The engine spells the
// OS keys SuperLeft/SuperRight (W3C MetaLeft/MetaRight, accepted as
// aliases by `key_code_from_name`).
#define KX_ENGINE_KEY_CODES(X) \
  X(Backquote) \
  X(Backslash) \
  X(BracketLeft) \
  X(BracketRight) \
  X(Comma) \
  X(Digit0) \
  X(Digit1) \
  X(Digit2) \
  X(Digit3) \
  X(Digit4) \
  X(Digit5) \
  X(Digit6) \
  X(Digit7) \
  X(Digit8) \
  X(Digit9) \
  X(Equal) \
  X(IntlBackslash) \
  X(IntlRo) \
  X(IntlYen) \
  X(KeyA) \
  X(KeyB) \
  X(KeyC) \
  X(KeyD) \
  X(KeyE) \
  X(KeyF) \
  X(KeyG) \
  X(KeyH) \
  X(KeyI) \
  X(KeyJ) \
  X(KeyK) \
  X(KeyL) \
  X(KeyM) \
  X(KeyN) \
  X(KeyO) \
  X(KeyP) \
  X(KeyQ) \
  X(KeyR) \
  X(KeyS) \
  X(KeyT) \
  X(KeyU) \
  X(KeyV) \
  X(KeyW) \
  X(KeyX) \
  X(KeyY) \
  X(KeyZ) \
  X(Minus) \
  X(Period) \
  X(Quote) \
  X(Semicolon) \
  X(Slash) \
  X(AltLeft) \
  X(AltRight) \
  X(Backspace) \
  X(CapsLock) \
  X(ContextMenu) \
  X(ControlLeft) \
  X(ControlRight) \
  X(Enter) \
  X(SuperLeft) \
  X(SuperRight) \
  X(ShiftLeft) \
  X(ShiftRight) \
  X(Space) \
  X(Tab) \
  X(Convert) \
  X(KanaMode) \
  X(Lang1) \
  X(Lang2) \
  X(Lang3) \
  X(Lang4) \
  X(Lang5) \
  X(NonConvert) \
  X(Delete) \
  X(End) \
  X(Help) \
  X(Home) \
  X(Insert) \
  X(PageDown) \
  X(PageUp) \
  X(ArrowDown) \
  X(ArrowLeft) \
  X(ArrowRight) \
  X(ArrowUp) \
  X(NumLock) \
  X(Numpad0) \
  X(Numpad1) \
  X(Numpad2) \
  X(Numpad3) \
  X(Numpad4) \
  X(Numpad5) \
  X(Numpad6) \
  X(Numpad7) \
  X(Numpad8) \
  X(Numpad9) \
  X(NumpadAdd) \
  X(NumpadBackspace) \
  X(NumpadClear) \
  X(NumpadClearEntry) \
  X(NumpadComma) \
  X(NumpadDecimal) \
  X(NumpadDivide) \
  X(NumpadEnter) \
  X(NumpadEqual) \
  X(NumpadHash) \
  X(NumpadMemoryAdd) \
  X(NumpadMemoryClear) \
  X(NumpadMemoryRecall) \
  X(NumpadMemoryStore) \
  X(NumpadMemorySubtract) \
  X(NumpadMultiply) \
  X(NumpadParenLeft) \
  X(NumpadParenRight) \
  X(NumpadStar) \
  X(NumpadSubtract) \
  X(Escape) \
  X(Fn) \
  X(FnLock) \
  X(PrintScreen) \
  X(ScrollLock) \
  X(Pause) \
  X(BrowserBack) \
  X(BrowserFavorites) \
  X(BrowserForward) \
  X(BrowserHome) \
  X(BrowserRefresh) \
  X(BrowserSearch) \
  X(BrowserStop) \
  X(Eject) \
  X(LaunchApp1) \
  X(LaunchApp2) \
  X(LaunchMail) \
  X(MediaPlayPause) \
  X(MediaSelect) \
  X(MediaStop) \
  X(MediaTrackNext) \
  X(MediaTrackPrevious) \
  X(Power) \
  X(Sleep) \
  X(AudioVolumeDown) \
  X(AudioVolumeMute) \
  X(AudioVolumeUp) \
  X(WakeUp) \
  X(Meta) \
  X(Hyper) \
  X(Turbo) \
  X(Abort) \
  X(Resume) \
  X(Suspend) \
  X(Again) \
  X(Copy) \
  X(Cut) \
  X(Find) \
  X(Open) \
  X(Paste) \
  X(Props) \
  X(Select) \
  X(Undo) \
  X(Hiragana) \
  X(Katakana) \
  X(F1) \
  X(F2) \
  X(F3) \
  X(F4) \
  X(F5) \
  X(F6) \
  X(F7) \
  X(F8) \
  X(F9) \
  X(F10) \
  X(F11) \
  X(F12) \
  X(F13) \
  X(F14) \
  X(F15) \
  X(F16) \
  X(F17) \
  X(F18) \
  X(F19) \
  X(F20) \
  X(F21) \
  X(F22) \
  X(F23) \
  X(F24) \
  X(F25) \
  X(F26) \
  X(F27) \
  X(F28) \
  X(F29) \
  X(F30) \
  X(F31) \
  X(F32) \
  X(F33) \
  X(F34) \
  X(F35) \

/// A keyboard key by its physical position.
enum class KeyCode : std::uint16_t {
#define KX_ENGINE_KEY_ENUM(name) name,
  KX_ENGINE_KEY_CODES(KX_ENGINE_KEY_ENUM)
#undef KX_ENGINE_KEY_ENUM
};
inline constexpr std::size_t kKeyCodeCount = 194;

/// The key's name ("KeyA", "SuperLeft", ...).
std::string_view key_code_name(KeyCode key);
/// The key with this name; empty for an unknown name.
std::optional<KeyCode> key_code_from_name(std::string_view name);

/// A mouse button; other buttons are numbered with `mouse_button_other`.
enum class MouseButton : std::uint32_t { Left, Right, Middle, Back, Forward };
inline constexpr std::uint32_t kMouseButtonOtherBase = 0x10000;
constexpr MouseButton mouse_button_other(std::uint16_t n) {
  return static_cast<MouseButton>(kMouseButtonOtherBase + n);
}
/// The number of an "other" button; empty for the named ones.
constexpr std::optional<std::uint16_t> mouse_button_other_index(MouseButton b) {
  const auto v = static_cast<std::uint32_t>(b);
  if (v < kMouseButtonOtherBase) return std::nullopt;
  return static_cast<std::uint16_t>(v - kMouseButtonOtherBase);
}

enum class ButtonState { Pressed, Released };

/// Buttons of one kind: held, pressed this frame, released this frame.
template <class T>
class ButtonInput {
 public:
  /// Marks `b` held; it is just pressed unless it was held already.
  void press(T b) {
    if (!contains(pressed_, b)) {
      pressed_.push_back(b);
      just_pressed_.push_back(b);
    }
  }
  /// Marks `b` released; it is just released if it was held.
  void release(T b) {
    if (erase(pressed_, b)) just_released_.push_back(b);
  }
  void release_all() {
    for (T b : pressed_) just_released_.push_back(b);
    pressed_.clear();
  }
  bool pressed(T b) const { return contains(pressed_, b); }
  bool just_pressed(T b) const { return contains(just_pressed_, b); }
  bool just_released(T b) const { return contains(just_released_, b); }
  template <class Range>
  bool any_pressed(const Range& bs) const {
    return std::any_of(std::begin(bs), std::end(bs), [&](T b) { return pressed(b); });
  }
  template <class Range>
  bool all_pressed(const Range& bs) const {
    return std::all_of(std::begin(bs), std::end(bs), [&](T b) { return pressed(b); });
  }
  template <class Range>
  bool any_just_pressed(const Range& bs) const {
    return std::any_of(std::begin(bs), std::end(bs), [&](T b) { return just_pressed(b); });
  }
  /// Forgets the just-pressed state of `b`; returns whether it was set.
  bool clear_just_pressed(T b) { return erase(just_pressed_, b); }
  bool clear_just_released(T b) { return erase(just_released_, b); }
  /// Forgets everything about `b`.
  void reset(T b) {
    erase(pressed_, b);
    erase(just_pressed_, b);
    erase(just_released_, b);
  }
  void reset_all() {
    pressed_.clear();
    clear();
  }
  /// Clears the just_* states (start of every frame).
  void clear() {
    just_pressed_.clear();
    just_released_.clear();
  }
  /// Held buttons in the order they were pressed.
  const std::vector<T>& get_pressed() const { return pressed_; }
  const std::vector<T>& get_just_pressed() const { return just_pressed_; }
  const std::vector<T>& get_just_released() const { return just_released_; }

 private:
  static bool contains(const std::vector<T>& v, T b) { return std::find(v.begin(), v.end(), b) != v.end(); }
  static bool erase(std::vector<T>& v, T b) {
    auto it = std::find(v.begin(), v.end(), b);
    if (it == v.end()) return false;
    v.erase(it);
    return true;
  }
  std::vector<T> pressed_;
  std::vector<T> just_pressed_;
  std::vector<T> just_released_;
};

/// A key went down or up (message).
struct KeyboardInput {
  KeyCode key_code{};
  ButtonState state = ButtonState::Pressed;
  /// Auto-repeat of a held key.
  bool repeat = false;
};

/// A mouse button went down or up (message).
struct MouseButtonInput {
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Pressed;
};

/// Raw mouse movement, in device units (message).
struct MouseMotion {
  glm::vec2 delta{0.0f};
};

enum class MouseScrollUnit { Line, Pixel };

/// A wheel turn (message).
struct MouseWheel {
  MouseScrollUnit unit = MouseScrollUnit::Line;
  float x = 0.0f;
  float y = 0.0f;
};

/// Mouse movement summed over this frame's `MouseMotion` messages.
struct AccumulatedMouseMotion {
  glm::vec2 delta{0.0f};
};

/// Wheel movement summed over this frame's `MouseWheel` messages; the unit
/// is that of the last message.
struct AccumulatedMouseScroll {
  MouseScrollUnit unit = MouseScrollUnit::Line;
  glm::vec2 delta{0.0f};
};

/// Registers the input messages and resources and the PreUpdate systems
/// that fill them.
struct InputPlugin {
  void build(App& app) const;
};

}  // namespace kx::engine
