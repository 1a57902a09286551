// X key codes against the key vocabulary, and raw X input as hook events.
// The X key codes below are the evdev codes of a PC keyboard (Linux input
// code + 8), as `xev` shows them.

#include "input_events/x_keys.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "input_events/hooks.hpp"

namespace kx::input_events {
namespace {

namespace k = input_event_kind;
namespace b = global_mouse_button;
using platform::RawButtonEvent;
using platform::RawKeyEvent;
using platform::RawPointerMove;

TEST(XKeys, KnownKeycodes) {
  struct Case {
    std::uint8_t keycode;
    Key key;
    std::uint32_t vk;
    std::uint32_t hook_scan;  // as the hook reports it
  };
  const Case cases[] = {
      {9, Key::Escape, 0x1B, 0x01},        {10, Key::Num1, 0x31, 0x02},          {19, Key::Num0, 0x30, 0x0B},
      {24, Key::KeyQ, 0x51, 0x10},         {26, Key::KeyE, 0x45, 0x12},          {36, Key::Return, 0x0D, 0x1C},
      {37, Key::ControlLeft, 0xA2, 0x1D},  {38, Key::KeyA, 0x41, 0x1E},          {49, Key::BackQuote, 0xC0, 0x29},
      {50, Key::ShiftLeft, 0xA0, 0x2A},    {62, Key::ShiftRight, 0xA1, 0x36},    {64, Key::Alt, 0xA4, 0x38},
      {65, Key::Space, 0x20, 0x39},        {67, Key::F1, 0x70, 0x3B},            {77, Key::NumLock, 0x90, 0x45},
      {90, Key::Kp0, 0x60, 0x52},          {94, Key::IntlBackslash, 0xE2, 0x56}, {95, Key::F11, 0x7A, 0x57},
      {104, Key::KpReturn, 0x0D, 0xE01C},  {105, Key::ControlRight, 0xA3, 0xE01D},
      {108, Key::AltGr, 0xA5, 0xE038},     {110, Key::Home, 0x24, 0xE047},       {111, Key::UpArrow, 0x26, 0xE048},
      {119, Key::Delete, 0x2E, 0xE053},    {127, Key::Pause, 0x13, 0},           {133, Key::MetaLeft, 0x5B, 0xE05B},
      {134, Key::MetaRight, 0x5C, 0xE05C}, {135, Key::Apps, 0x5D, 0xE05D},       {191, Key::F13, 0x7C, 0x64},
      {202, Key::F24, 0x87, 0x76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "keycode " << int(c.keycode));
    EXPECT_EQ(key_of_x_keycode(c.keycode), c.key);
    EXPECT_EQ(x_keycode_of_key(c.key), c.keycode);
    auto record = keyboard_hook_record(c.keycode);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->vk_code, c.vk);
    EXPECT_EQ(win::hook_scan_code(*record), c.hook_scan);
  }
}

TEST(XKeys, EveryKeyOfAPcKeyboardHasAKeycodeThatReadsBack) {
  // Keys no X server's PC keyboard has a code for.
  const std::set<std::string_view> without = {"Function", "Clear",  "Hangul", "Junja",   "Final",
                                              "Hanji",    "Select", "Execute", "Separator"};
  // Keys whose virtual-key code belongs to an earlier key: the hook reports
  // that one, as the key vocabulary says.
  const std::set<std::string_view> reported_as_other = {"KpReturn", "IntlRo", "IntlYen", "KpEqual",
                                                        "KpComma",  "Lang3",  "Lang4",   "Lang5"};
  std::set<std::uint8_t> seen;
  for (const auto& [key, name] : kKeyNames) {
    SCOPED_TRACE(std::string(name));
    const auto keycode = x_keycode_of_key(key);
    ASSERT_EQ(keycode.has_value(), !without.contains(name));
    if (!keycode) continue;
    EXPECT_GE(*keycode, 8);
    EXPECT_TRUE(seen.insert(*keycode).second) << "two keys share a keycode";
    EXPECT_EQ(key_of_x_keycode(*keycode), key);

    auto event = event_from_raw_input(RawKeyEvent{*keycode, true}, 0);
    ASSERT_TRUE(event);
    const auto& down = std::get<k::KeyDown>(event->kind);
    if (reported_as_other.contains(name)) {
      EXPECT_NE(down.key, InputKey(key));
    } else {
      EXPECT_EQ(down.key, InputKey(key));
    }
    EXPECT_EQ(event->scan_code, scan_code_of_key(key).value_or(0));  // the physical key stays known
    // The scan code finds the key's keycode again, unless an earlier key of
    // the vocabulary has the same scan code (F24 and Lang5: 0x76).
    if (const auto scan = scan_code_of_key(key).value_or(0); scan != 0 && name != "Lang5") {
      EXPECT_EQ(x_keycode_of_scan(scan), keycode);
    }
  }
  EXPECT_EQ(x_keycode_of_scan(0x76), x_keycode_of_key(Key::F24));
  EXPECT_EQ(x_keycode_of_vk(0x0D), 36);    // Return, not KpReturn
  EXPECT_EQ(x_keycode_of_vk(0x13), 127);   // Pause, which is sent by its virtual-key code
  EXPECT_EQ(x_keycode_of_vk(0x07), std::nullopt);
  EXPECT_EQ(x_keycode_of_scan(0x012C), std::nullopt);
}

TEST(RawInput, KeysOutsideTheVocabularyKeepTheirXKeycode) {
  // 148 is the calculator key.
  auto down = event_from_raw_input(RawKeyEvent{148, true}, 5);
  ASSERT_TRUE(down);
  EXPECT_EQ(*down, (InputEvent{k::KeyDown{RawKey{raw_key_code::LinuxXorgKeycode{148}}}, 5, 0, 0, 0}));
  auto up = event_from_raw_input(RawKeyEvent{148, false}, 6);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->kind, InputEventKind(k::KeyUp{RawKey{raw_key_code::LinuxXorgKeycode{148}}}));
  EXPECT_EQ(event_from_raw_input(RawKeyEvent{38, false}, 7),
            (InputEvent{k::KeyUp{Key::KeyA}, 7, 0x41, 0x1E, 0}));
}

TEST(RawInput, ButtonsWheelAndMotion) {
  struct Case {
    platform::RawInput input;
    std::optional<InputEventKind> kind;
  };
  const Case cases[] = {
      {RawButtonEvent{1, true}, k::ButtonDown{b::Left{}}},
      {RawButtonEvent{1, false}, k::ButtonUp{b::Left{}}},
      {RawButtonEvent{2, true}, k::ButtonDown{b::Middle{}}},
      {RawButtonEvent{3, false}, k::ButtonUp{b::Right{}}},
      {RawButtonEvent{4, true}, k::WheelScroll{0, 1}},
      {RawButtonEvent{5, true}, k::WheelScroll{0, -1}},
      {RawButtonEvent{6, true}, k::WheelScroll{-1, 0}},
      {RawButtonEvent{7, true}, k::WheelScroll{1, 0}},
      {RawButtonEvent{4, false}, std::nullopt},
      {RawButtonEvent{7, false}, std::nullopt},
      {RawButtonEvent{8, true}, k::ButtonDown{b::Unknown{1}}},
      {RawButtonEvent{9, false}, k::ButtonUp{b::Unknown{2}}},
      {RawButtonEvent{0, true}, std::nullopt},
      {RawPointerMove{-4, 1200}, k::PointerMove{-4, 1200}},
  };
  for (const auto& c : cases) {
    auto e = event_from_raw_input(c.input, 11);
    ASSERT_EQ(e.has_value(), c.kind.has_value());
    if (!e) continue;
    EXPECT_EQ(e->kind, *c.kind);
    EXPECT_EQ(e->time, 11u);
    EXPECT_EQ(e->virtual_code, 0);
  }
}

}  // namespace
}  // namespace kx::input_events
