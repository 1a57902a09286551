// Hook keys to engine key codes.

#include "input_events/key_mapping.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace kx::input_events {
namespace {

TEST(KeyMapping, RenamedKeys) {
  struct Case {
    InputKey key;
    KeyCode code;
  };
  const Case cases[] = {
      {Key::Alt, KeyCode::AltLeft},           {Key::AltGr, KeyCode::AltRight},
      {Key::UpArrow, KeyCode::ArrowUp},       {Key::MetaLeft, KeyCode::SuperLeft},
      {Key::MetaRight, KeyCode::SuperRight},  {Key::Return, KeyCode::Enter},
      {Key::BackQuote, KeyCode::Backquote},   {Key::Num0, KeyCode::Digit0},
      {Key::Num9, KeyCode::Digit9},           {Key::LeftBracket, KeyCode::BracketLeft},
      {Key::SemiColon, KeyCode::Semicolon},   {Key::BackSlash, KeyCode::Backslash},
      {Key::Dot, KeyCode::Period},            {Key::KpReturn, KeyCode::NumpadEnter},
      {Key::KpComma, KeyCode::NumpadComma},   {Key::Kp7, KeyCode::Numpad7},
      {Key::VolumeMute, KeyCode::AudioVolumeMute}, {Key::Function, KeyCode::Fn},
      {Key::Apps, KeyCode::ContextMenu},      {Key::Cancel, KeyCode::Abort},
      {Key::Clear, KeyCode::NumpadClear},     {Key::Kana, KeyCode::KanaMode},
      {Key::Hangul, KeyCode::Lang1},          {Key::Hanja, KeyCode::Lang2},
      {Key::Hanji, KeyCode::Lang2},           {Key::Junja, KeyCode::NonConvert},
      {Key::Final, KeyCode::NonConvert},      {Key::Print, KeyCode::PrintScreen},
  };
  for (const auto& c : cases) EXPECT_EQ(bindable_key_of(c.key), BindableKey(c.code)) << to_text(c.key);
}

TEST(KeyMapping, EveryOtherNamedKeyKeepsItsNameExceptTwo) {
  const std::set<std::string_view> renamed = {
      "Alt",     "AltGr",     "UpArrow",    "DownArrow",  "LeftArrow",    "RightArrow",   "MetaLeft",   "MetaRight",
      "Return",  "BackQuote", "Num0",       "Num1",       "Num2",         "Num3",         "Num4",       "Num5",
      "Num6",    "Num7",      "Num8",       "Num9",       "LeftBracket",  "RightBracket", "SemiColon",  "BackSlash",
      "Dot",     "KpReturn",  "KpMinus",    "KpPlus",     "KpMultiply",   "KpDivide",     "KpDecimal",  "KpEqual",
      "KpComma", "Kp0",       "Kp1",        "Kp2",        "Kp3",          "Kp4",          "Kp5",        "Kp6",
      "Kp7",     "Kp8",       "Kp9",        "VolumeUp",   "VolumeDown",   "VolumeMute",   "Function",   "Apps",
      "Cancel",  "Clear",     "Kana",       "Hangul",     "Hanja",        "Hanji",        "Junja",      "Final",
      "Print"};
  const std::set<std::string_view> without = {"Execute", "Separator"};
  std::size_t same_name = 0;
  for (const auto& [key, name] : kKeyNames) {
    const auto code = bindable_key_of(key);
    if (without.contains(name)) {
      EXPECT_FALSE(code) << name;
    } else if (!renamed.contains(name)) {
      ASSERT_TRUE(code) << name;
      EXPECT_EQ(code->name(), name);
      ++same_name;
    }
  }
  EXPECT_EQ(same_name, 86u);
  EXPECT_EQ(bindable_key_of(UnknownKey{65}), std::nullopt);
  EXPECT_EQ(bindable_key_of(RawKey{raw_key_code::ScanCode{0x1E}}), std::nullopt);
}

}  // namespace
}  // namespace kx::input_events
