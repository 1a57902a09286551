#include "input_events/key_mapping.hpp"

namespace kx::input_events {
namespace {

struct Renamed {
  Key key;
  KeyCode code;
};

// The keys whose engine code has another name; every other named key maps
// to the code of its own name, if there is one.
constexpr Renamed kRenamed[] = {
    {Key::Alt, KeyCode::AltLeft},
    {Key::AltGr, KeyCode::AltRight},
    {Key::UpArrow, KeyCode::ArrowUp},
    {Key::DownArrow, KeyCode::ArrowDown},
    {Key::LeftArrow, KeyCode::ArrowLeft},
    {Key::RightArrow, KeyCode::ArrowRight},
    {Key::MetaLeft, KeyCode::SuperLeft},
    {Key::MetaRight, KeyCode::SuperRight},
    {Key::Return, KeyCode::Enter},
    {Key::BackQuote, KeyCode::Backquote},
    {Key::Num0, KeyCode::Digit0},
    {Key::Num1, KeyCode::Digit1},
    {Key::Num2, KeyCode::Digit2},
    {Key::Num3, KeyCode::Digit3},
    {Key::Num4, KeyCode::Digit4},
    {Key::Num5, KeyCode::Digit5},
    {Key::Num6, KeyCode::Digit6},
    {Key::Num7, KeyCode::Digit7},
    {Key::Num8, KeyCode::Digit8},
    {Key::Num9, KeyCode::Digit9},
    {Key::LeftBracket, KeyCode::BracketLeft},
    {Key::RightBracket, KeyCode::BracketRight},
    {Key::SemiColon, KeyCode::Semicolon},
    {Key::BackSlash, KeyCode::Backslash},
    {Key::Dot, KeyCode::Period},
    {Key::KpReturn, KeyCode::NumpadEnter},
    {Key::KpMinus, KeyCode::NumpadSubtract},
    {Key::KpPlus, KeyCode::NumpadAdd},
    {Key::KpMultiply, KeyCode::NumpadMultiply},
    {Key::KpDivide, KeyCode::NumpadDivide},
    {Key::KpDecimal, KeyCode::NumpadDecimal},
    {Key::KpEqual, KeyCode::NumpadEqual},
    {Key::KpComma, KeyCode::NumpadComma},
    {Key::Kp0, KeyCode::Numpad0},
    {Key::Kp1, KeyCode::Numpad1},
    {Key::Kp2, KeyCode::Numpad2},
    {Key::Kp3, KeyCode::Numpad3},
    {Key::Kp4, KeyCode::Numpad4},
    {Key::Kp5, KeyCode::Numpad5},
    {Key::Kp6, KeyCode::Numpad6},
    {Key::Kp7, KeyCode::Numpad7},
    {Key::Kp8, KeyCode::Numpad8},
    {Key::Kp9, KeyCode::Numpad9},
    {Key::VolumeUp, KeyCode::AudioVolumeUp},
    {Key::VolumeDown, KeyCode::AudioVolumeDown},
    {Key::VolumeMute, KeyCode::AudioVolumeMute},
    {Key::Function, KeyCode::Fn},
    {Key::Apps, KeyCode::ContextMenu},
    {Key::Cancel, KeyCode::Abort},
    {Key::Clear, KeyCode::NumpadClear},
    {Key::Kana, KeyCode::KanaMode},
    {Key::Hangul, KeyCode::Lang1},
    {Key::Hanja, KeyCode::Lang2},
    {Key::Hanji, KeyCode::Lang2},
    {Key::Junja, KeyCode::NonConvert},
    {Key::Final, KeyCode::NonConvert},
    {Key::Print, KeyCode::PrintScreen},
};

}  // namespace

std::optional<BindableKey> bindable_key_of(const InputKey& key) {
  const auto* named = std::get_if<Key>(&key);
  if (!named) return std::nullopt;
  for (const auto& r : kRenamed)
    if (r.key == *named) return BindableKey(r.code);
  return bindable_key_from_name(kx::enum_name(*named));
}

}  // namespace kx::input_events
