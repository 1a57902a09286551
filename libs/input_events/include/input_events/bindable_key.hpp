#pragma once
// `BindableKey`: a physical keyboard key as the renderer's key bindings and
// hotkeys store it, written by its W3C key-code name ("KeyW", "ShiftLeft").
// A key without a name is `Unidentified` with its platform code.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "base/debug.hpp"
#include "base/describe.hpp"
#include "common_qor/json/reader.hpp"
#include "common_qor/json/writer.hpp"

namespace kx::input_events {

// The 195 key codes in declaration order; `Unidentified` is the only one
// that carries a payload (the `NativeKeyId` of `BindableKey`).
#define KX_KEY_CODES(X) \
  X(Unidentified) X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma) X(Digit0) \
  X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9) \
  X(Equal) X(IntlBackslash) X(IntlRo) X(IntlYen) X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) \
  X(KeyG) X(KeyH) X(KeyI) X(KeyJ) X(KeyK) X(KeyL) X(KeyM) X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) \
  X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ) X(Minus) X(Period) X(Quote) \
  X(Semicolon) X(Slash) X(AltLeft) X(AltRight) X(Backspace) X(CapsLock) X(ContextMenu) \
  X(ControlLeft) X(ControlRight) X(Enter) X(SuperLeft) X(SuperRight) X(ShiftLeft) X(ShiftRight) \
  X(Space) X(Tab) X(Convert) X(KanaMode) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5) X(NonConvert) \
  X(Delete) X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp) X(ArrowDown) X(ArrowLeft) \
  X(ArrowRight) X(ArrowUp) X(NumLock) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) \
  X(Numpad5) X(Numpad6) X(Numpad7) X(Numpad8) X(Numpad9) X(NumpadAdd) X(NumpadBackspace) \
  X(NumpadClear) X(NumpadClearEntry) X(NumpadComma) X(NumpadDecimal) X(NumpadDivide) X(NumpadEnter) \
  X(NumpadEqual) X(NumpadHash) X(NumpadMemoryAdd) X(NumpadMemoryClear) X(NumpadMemoryRecall) \
  X(NumpadMemoryStore) X(NumpadMemorySubtract) X(NumpadMultiply) X(NumpadParenLeft) \
  X(NumpadParenRight) X(NumpadStar) X(NumpadSubtract) X(Escape) X(Fn) X(FnLock) X(PrintScreen) \
  X(ScrollLock) X(Pause) X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome) \
  X(BrowserRefresh) X(BrowserSearch) X(BrowserStop) X(Eject) X(LaunchApp1) X(LaunchApp2) \
  X(LaunchMail) X(MediaPlayPause) X(MediaSelect) X(MediaStop) X(MediaTrackNext) \
  X(MediaTrackPrevious) X(Power) X(Sleep) X(AudioVolumeDown) X(AudioVolumeMute) X(AudioVolumeUp) \
  X(WakeUp) X(Meta) X(Hyper) X(Turbo) X(Abort) X(Resume) X(Suspend) X(Again) X(Copy) X(Cut) X(Find) \
  X(Open) X(Paste) X(Props) X(Select) X(Undo) X(Hiragana) X(Katakana) X(F1) X(F2) X(F3) X(F4) X(F5) \
  X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12) X(F13) X(F14) X(F15) X(F16) X(F17) X(F18) X(F19) \
  X(F20) X(F21) X(F22) X(F23) X(F24) X(F25) X(F26) X(F27) X(F28) X(F29) X(F30) X(F31) X(F32) X(F33) \
  X(F34) X(F35)

enum class KeyCode : std::uint8_t {
#define KX_KEY_CODE_ENUM_(name) name,
  KX_KEY_CODES(KX_KEY_CODE_ENUM_)
#undef KX_KEY_CODE_ENUM_
};

namespace detail {
inline constexpr kx::EnumName<KeyCode> kKeyCodeNames[] = {
#define KX_KEY_CODE_NAME_(name) {KeyCode::name, #name},
    KX_KEY_CODES(KX_KEY_CODE_NAME_)
#undef KX_KEY_CODE_NAME_
};
}  // namespace detail

inline constexpr auto kKeyCodeNames = std::to_array(detail::kKeyCodeNames);
inline constexpr std::size_t kKeyCodeCount = kKeyCodeNames.size();
KX_ENUM_TABLE(KeyCode, kKeyCodeNames)

/// The platform code of a key that has no name.
namespace native_key_id {
struct Unidentified {
  bool operator==(const Unidentified&) const = default;
};
KX_VARIANT_UNIT(Unidentified)
struct Android {
  std::uint32_t value = 0;
  bool operator==(const Android&) const = default;
};
KX_VARIANT_NEWTYPE(Android, value)
struct MacOS {
  std::uint16_t value = 0;
  bool operator==(const MacOS&) const = default;
};
KX_VARIANT_NEWTYPE(MacOS, value)
struct Windows {
  std::uint16_t value = 0;
  bool operator==(const Windows&) const = default;
};
KX_VARIANT_NEWTYPE(Windows, value)
struct Xkb {
  std::uint32_t value = 0;
  bool operator==(const Xkb&) const = default;
};
KX_VARIANT_NEWTYPE(Xkb, value)
using NativeKeyId = std::variant<Unidentified, Android, MacOS, Windows, Xkb>;
KX_VARIANT_ENUM(NativeKeyId)
}  // namespace native_key_id
using native_key_id::NativeKeyId;

/// A physical key: one of the 194 named key codes, or `Unidentified` with
/// the key's platform code.
struct BindableKey {
  KeyCode code = KeyCode::Unidentified;
  NativeKeyId native;  // only meaningful for KeyCode::Unidentified

  constexpr BindableKey() = default;
  constexpr BindableKey(KeyCode c) : code(c) {}  // NOLINT(google-explicit-constructor): keys read as codes
  static BindableKey unidentified(NativeKeyId id) {
    BindableKey k;
    k.native = id;
    return k;
  }

  bool operator==(const BindableKey& o) const {
    return code == o.code && (code != KeyCode::Unidentified || native == o.native);
  }

  /// The key's name; empty for `Unidentified`.
  std::string_view name() const { return code == KeyCode::Unidentified ? std::string_view{} : kx::enum_name(code); }
};

/// The named key of that exact name ("KeyW"); none for any other text,
/// "Unidentified" included.
std::optional<BindableKey> bindable_key_from_name(std::string_view name);

void kx_debug(kx::Tag<BindableKey>, kx::DebugWriter& w, const BindableKey& key);
/// JSON: the key's name as a string; `Unidentified` as {"Unidentified": id}.
void kx_json_write(kx::Tag<BindableKey>, kx::json::Writer& w, const BindableKey& key);
/// Also takes a named key as {"KeyW": null}; the bare string "Unidentified"
/// is an invalid-type error, any other name an unknown-variant error.
kx::json::Status kx_json_read(kx::Tag<BindableKey>, kx::json::Reader& r, BindableKey& out);

}  // namespace kx::input_events

template <>
struct std::hash<kx::input_events::BindableKey> {
  std::size_t operator()(const kx::input_events::BindableKey& k) const noexcept {
    std::size_t h = static_cast<std::size_t>(k.code);
    if (k.code == kx::input_events::KeyCode::Unidentified) {
      h = h * 31 + k.native.index();
      std::visit(
          [&](const auto& id) {
            if constexpr (requires { id.value; }) h = h * 31 + static_cast<std::size_t>(id.value);
          },
          k.native);
    }
    return h;
  }
};
