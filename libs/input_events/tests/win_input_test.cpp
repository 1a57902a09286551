// The hook, input-record and window-message rules, with the numbers worked
// out from the records' definitions.

#include "input_events/win_input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kx::input_events::win {
namespace {

namespace k = input_event_kind;
namespace b = global_mouse_button;

HookEvent key_event(std::uint32_t message, std::uint32_t vk, std::uint32_t scan = 0) {
  auto e = event_from_hook_message(message, KeyboardHookRecord{vk, scan, 0, 0});
  EXPECT_TRUE(e);
  return e.value_or(HookEvent{});
}

TEST(HookMessages, KeysByVirtualKeyCode) {
  struct Case {
    std::uint32_t message;
    std::uint32_t vk;
    InputEventKind kind;
  };
  const Case cases[] = {
      {kWmKeyDown, 0x0D, k::KeyDown{Key::Return}},  // never KpReturn
      {kWmKeyUp, 0x07, k::KeyUp{UnknownKey{7}}},     // no key has 7
      {kWmKeyDown, 232, k::KeyDown{UnknownKey{232}}},
      {kWmKeyDown, 0, k::KeyDown{Key::KanaMode}},
      {kWmSysKeyDown, 0xA4, k::KeyDown{Key::Alt}},
      {kWmSysKeyUp, 0xA4, k::KeyUp{Key::Alt}},
  };
  for (const auto& c : cases) {
    const HookEvent e = key_event(c.message, c.vk);
    EXPECT_EQ(e.kind, c.kind) << c.vk;
    EXPECT_EQ(e.virtual_code, c.vk);
  }
  EXPECT_FALSE(event_from_hook_message(0x0102, KeyboardHookRecord{0x41, 0x1E, 0, 0}));  // WM_CHAR
}

TEST(HookMessages, KeyPacketCarriesItsCodeInTheScanCodeField) {
  const HookEvent e = key_event(kWmKeyDown, kVkPacket, 0x41);
  EXPECT_EQ(e.kind, InputEventKind(k::KeyDown{Key::KeyA}));
  EXPECT_EQ(e.virtual_code, 0x41);
}

TEST(HookMessages, ScanCodesOfExtendedKeys) {
  EXPECT_EQ(hook_scan_code({0xA3, 0x1D, kLlkhfExtended, 0}), 0xE01Du);  // right Control
  EXPECT_EQ(hook_scan_code({0xA2, 0x1D, 0, 0}), 0x1Du);
  EXPECT_EQ(hook_scan_code({0x90, 0x45, kLlkhfExtended, 0}), 0x45u);  // NumLock
  EXPECT_EQ(hook_scan_code({0xA1, 0x36, kLlkhfExtended, 0}), 0x36u);  // right Shift

  auto full = hook_input_event(kWmKeyDown, KeyboardHookRecord{0xA3, 0x1D, kLlkhfExtended, 77}, 1234);
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (InputEvent{k::KeyDown{Key::ControlRight}, 1234, 0xA3, 0xE01D, 77}));
}

TEST(HookMessages, WheelAmountsInNotches) {
  struct Case {
    std::int16_t amount;
    std::int64_t notches;
  };
  for (const Case c : {Case{120, 1}, Case{-120, -1}, Case{250, 2}, Case{60, 0}, Case{-250, -2}}) {
    const std::uint32_t data = static_cast<std::uint32_t>(static_cast<std::uint16_t>(c.amount)) << 16;
    auto v = hook_input_event(kWmMouseWheel, MouseHookRecord{5, 6, data, 0, 0}, 9);
    ASSERT_TRUE(v) << c.amount;  // a wheel of 0 notches still reaches the callback
    EXPECT_EQ(v->kind, InputEventKind(k::WheelScroll{0, c.notches})) << c.amount;
    EXPECT_EQ(v->virtual_code, 0);
    auto h = event_from_hook_message(kWmMouseHWheel, MouseHookRecord{0, 0, data, 0, 0});
    ASSERT_TRUE(h);
    EXPECT_EQ(h->kind, InputEventKind(k::WheelScroll{c.notches, 0})) << c.amount;
  }
}

TEST(HookMessages, MouseMessages) {
  struct Case {
    std::uint32_t message;
    std::uint32_t data;
    std::optional<InputEventKind> kind;
  };
  const Case cases[] = {
      {kWmMouseMove, 0, k::PointerMove{-3, 700}},
      {kWmLButtonDown, 0, k::ButtonDown{b::Left{}}},
      {kWmLButtonUp, 0, k::ButtonUp{b::Left{}}},
      {kWmRButtonDown, 0, k::ButtonDown{b::Right{}}},
      {kWmMButtonUp, 0, k::ButtonUp{b::Middle{}}},
      {kWmXButtonDown, 0x00020000, k::ButtonDown{b::Unknown{2}}},
      {kWmXButtonUp, 0x00010000, k::ButtonUp{b::Unknown{1}}},
      {kWmLButtonDblClk, 0, std::nullopt},  // double clicks are never reported
      {0x0206, 0, std::nullopt},
      {0x0209, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto e = event_from_hook_message(c.message, MouseHookRecord{-3, 700, c.data, 0, 0});
    ASSERT_EQ(e.has_value(), c.kind.has_value()) << std::hex << c.message;
    if (e) {
      EXPECT_EQ(e->kind, *c.kind) << std::hex << c.message;
    }
  }
}

TEST(HookMessages, FileTime) {
  EXPECT_EQ(file_time_from_unix_nanos(0), 116'444'736'000'000'000u);
  EXPECT_EQ(file_time_from_unix_nanos(1'500'000'250), 116'444'736'015'000'002u);
  const std::uint64_t now = file_time_now();
  EXPECT_GT(now, file_time_from_unix_nanos(1'700'000'000'000'000'000));  // after November 2023
}

const VocabularyLayout kLayout;

std::vector<InputRecord> records(const InputEventKind& kind, VirtualScreen screen = {1920, 1080}) {
  auto r = input_records(kind, screen, kLayout);
  EXPECT_TRUE(r) << kx::debug(kind);
  return r.value_or(std::vector<InputRecord>{});
}

TEST(InputRecords, Keys) {
  struct Case {
    InputEventKind kind;
    KeyboardInputRecord record;
  };
  const Case cases[] = {
      {k::KeyDown{Key::Pause}, {0x13, 0, 0}},  // scan 0: by virtual-key code
      {k::KeyUp{Key::Pause}, {0x13, 0, kKeyeventfKeyUp}},
      {k::KeyUp{Key::AltGr}, {0, 0xE038, 0x000B}},
      {k::KeyDown{Key::KeyA}, {0, 0x1E, 0x0008}},
      {k::KeyDown{UnknownKey{0x41}}, {0, 0x1E, 0x0008}},  // sent as KeyA
      {k::KeyDown{UnknownKey{300}}, {0, 0x012C, 0x0008}},
      {k::KeyDown{UnknownKey{0x13}}, {0x13, 0, 0}},  // sent as Pause
      {k::KeyDown{RawKey{raw_key_code::ScanCode{0xE01D}}}, {0, 0xE01D, 0x0009}},
      {k::KeyUp{RawKey{raw_key_code::ScanCode{0x1E}}}, {0, 0x1E, 0x000A}},
      // A virtual-key code goes through the layout: VK_RCONTROL is 0xE01D.
      {k::KeyDown{RawKey{raw_key_code::WinVirtualKeycode{0xA3}}}, {0, 0xE01D, 0x0009}},
  };
  for (const auto& c : cases) {
    auto r = records(c.kind);
    ASSERT_EQ(r.size(), 1u) << kx::debug(c.kind);
    EXPECT_EQ(std::get<KeyboardInputRecord>(r[0]), c.record) << kx::debug(c.kind);
  }
  for (const InputEventKind refused :
       {InputEventKind{k::KeyDown{Key::Function}}, InputEventKind{k::KeyDown{Key::Hangul}},
        InputEventKind{k::KeyUp{Key::Hanji}},
        InputEventKind{k::KeyDown{RawKey{raw_key_code::LinuxXorgKeycode{38}}}},
        InputEventKind{k::KeyDown{RawKey{raw_key_code::LinuxConsoleKeycode{30}}}},
        InputEventKind{k::KeyDown{RawKey{raw_key_code::MacVirtualKeycode{0}}}}})
    EXPECT_EQ(input_records(refused, {1920, 1080}, kLayout), tl::unexpected(SimulateError{})) << kx::debug(refused);
}

TEST(InputRecords, PointerMoveIsAbsoluteOverTheVirtualScreen) {
  auto r = records(k::PointerMove{959, 539});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(std::get<MouseInputRecord>(r[0]), (MouseInputRecord{32767, 32767, 0, 0xC001}));
  // Fractions are cut toward zero, not a number is 0, and the far corner is
  // the top of the range.
  EXPECT_EQ(std::get<MouseInputRecord>(records(k::PointerMove{959.9, -0.5})[0]), (MouseInputRecord{32767, 60, 0, 0xC001}));
  EXPECT_EQ(std::get<MouseInputRecord>(records(k::PointerMove{std::nan(""), 1079})[0]),
            (MouseInputRecord{34, 65535, 0, 0xC001}));
  // Far outside the screen the result saturates instead of overflowing.
  EXPECT_EQ(std::get<MouseInputRecord>(records(k::PointerMove{1e12, -1e12})[0]).dx,
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(input_records(k::PointerMove{1, 1}, {0, 1080}, kLayout), tl::unexpected(SimulateError{}));
  EXPECT_EQ(input_records(k::PointerMove{1, 1}, {1920, 0}, kLayout), tl::unexpected(SimulateError{}));
}

TEST(InputRecords, Buttons) {
  struct Case {
    InputEventKind kind;
    MouseInputRecord record;
  };
  const Case cases[] = {
      {k::ButtonDown{b::Left{}}, {0, 0, 0, 0x0002}},   {k::ButtonUp{b::Left{}}, {0, 0, 0, 0x0004}},
      {k::ButtonDown{b::Right{}}, {0, 0, 0, 0x0008}},  {k::ButtonUp{b::Right{}}, {0, 0, 0, 0x0010}},
      {k::ButtonDown{b::Middle{}}, {0, 0, 0, 0x0020}}, {k::ButtonUp{b::Middle{}}, {0, 0, 0, 0x0040}},
      {k::ButtonDown{b::Unknown{2}}, {0, 0, 2, 0x0080}}, {k::ButtonUp{b::Unknown{1}}, {0, 0, 1, 0x0100}},
  };
  for (const auto& c : cases) EXPECT_EQ(std::get<MouseInputRecord>(records(c.kind).at(0)), c.record);
  EXPECT_FALSE(input_records(k::ButtonDownAt{b::Left{}, 1, 1}, {1920, 1080}, kLayout));
  EXPECT_FALSE(input_records(k::ButtonUpAt{b::Left{}, 1, 1}, {1920, 1080}, kLayout));
}

TEST(InputRecords, WheelHorizontalFirst) {
  EXPECT_TRUE(records(k::WheelScroll{0, 0}).empty());
  auto both = records(k::WheelScroll{-1, 2});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(std::get<MouseInputRecord>(both[0]), (MouseInputRecord{0, 0, static_cast<std::uint32_t>(-120), 0x1000}));
  EXPECT_EQ(std::get<MouseInputRecord>(both[1]), (MouseInputRecord{0, 0, 240, 0x0800}));
  EXPECT_EQ(input_records(k::WheelScroll{0, 40000}, {1920, 1080}, kLayout), tl::unexpected(SimulateError{}));
  EXPECT_EQ(input_records(k::WheelScroll{1, -32769}, {1920, 1080}, kLayout), tl::unexpected(SimulateError{}));
  // More than 273 notches do not fit the wheel amount: the largest amount in
  // the same direction is sent.
  EXPECT_EQ(std::get<MouseInputRecord>(records(k::WheelScroll{0, 300})[0]).mouse_data, 32767u);
  EXPECT_EQ(std::get<MouseInputRecord>(records(k::WheelScroll{0, -32768})[0]).mouse_data,
            static_cast<std::uint32_t>(-32768));
}

/// A layout whose mapping shows in the results.
class MarkedLayout final : public KeyboardLayout {
 public:
  std::uint32_t vk_to_scan(std::uint32_t vk) const override { return vk == 0x13 ? 0x45 : 0; }
  std::uint32_t scan_to_vk(std::uint32_t scan) const override { return 0xABCD0000u | (scan & 0xFFF); }
};

TEST(WindowMessages, Keys) {
  const MarkedLayout marked;
  struct Case {
    InputEventKind kind;
    PostedMessage message;
  };
  const Case cases[] = {
      {k::KeyDown{Key::KeyA}, {0x0100, 0x01E, 0x001E0000}},
      {k::KeyUp{Key::KeyA}, {0x0101, 0x01E, 0xC01E0000}},
      {k::KeyDown{Key::AltGr}, {0x0100, 0x038, 0x01380000}},  // wParam: the layout's 0xE038, low 16 bits
      {k::KeyUp{Key::Alt}, {0x0101, 0x038, 0xC0380000}},       // key up also for the Alt keys
      {k::KeyDown{Key::Pause}, {0x0100, 0x13, 0x00450000}},    // scan 0: the virtual key and the layout's scan
      {k::KeyDown{UnknownKey{0x41}}, {0x0100, 0x01E, 0x001E0000}},
  };
  for (const auto& c : cases) {
    auto m = window_messages(c.kind, {}, {}, marked);
    ASSERT_TRUE(m) << kx::debug(c.kind);
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ((*m)[0], c.message) << kx::debug(c.kind);
  }
  // With the vocabulary's own layout AltGr is VK_RMENU.
  EXPECT_EQ(window_messages(k::KeyDown{Key::AltGr}, {}, {}, kLayout)->at(0).wparam, 0xA5u);
  for (const InputEventKind refused :
       {InputEventKind{k::KeyDown{RawKey{raw_key_code::ScanCode{0x1E}}}}, InputEventKind{k::KeyDown{Key::Function}},
        InputEventKind{k::ButtonDown{b::Left{}}}, InputEventKind{k::ButtonUp{b::Left{}}},
        InputEventKind{k::ButtonDownAt{b::Unknown{1}, 1, 1}}})
    EXPECT_EQ(window_messages(refused, {}, {}, kLayout), tl::unexpected(SimulateError{})) << kx::debug(refused);
}

TEST(WindowMessages, PositionsRelativeToTheWindow) {
  auto move = window_messages(k::PointerMove{500, 300}, {100, 50}, {}, kLayout);
  ASSERT_TRUE(move);
  EXPECT_EQ(move->at(0), (PostedMessage{0x0200, 0, (250u << 16) | 400u}));
  // Left of and above the window: 16-bit two's complement.
  EXPECT_EQ(window_messages(k::PointerMove{90.7, 40}, {100, 50}, {}, kLayout)->at(0).lparam, 0xFFF6FFF6u);

  struct Case {
    InputEventKind kind;
    PostedMessage message;
  };
  const Case buttons[] = {
      {k::ButtonDownAt{b::Left{}, -5, 7.9}, {0x0201, 0, (7u << 16) | 0u}},
      {k::ButtonUpAt{b::Left{}, 70000, 1}, {0x0202, 0, (1u << 16) | 65535u}},
      {k::ButtonDownAt{b::Right{}, 3, -9}, {0x0204, 0, 3u}},
      {k::ButtonUpAt{b::Right{}, 3, 4}, {0x0205, 0, (4u << 16) | 3u}},
      {k::ButtonDownAt{b::Middle{}, std::nan(""), 2}, {0x0207, 0, 2u << 16}},
      {k::ButtonUpAt{b::Middle{}, 0, 0}, {0x0208, 0, 0}},
  };
  for (const auto& c : buttons) {
    auto m = window_messages(c.kind, {100, 50}, {}, kLayout);  // positions are used unchanged
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at(0), c.message) << kx::debug(c.kind);
    EXPECT_TRUE(is_button_message(c.message.message));
  }
}

TEST(WindowMessages, WheelVerticalFirstAtThePointer) {
  auto m = window_messages(k::WheelScroll{1, -2}, {100, 50}, {130, 45}, kLayout);
  ASSERT_TRUE(m);
  const std::uint32_t at = (0xFFFBu << 16) | 30u;
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ((*m)[0], (PostedMessage{0x020A, static_cast<std::uint64_t>(static_cast<std::uint16_t>(-240)) << 16, at}));
  EXPECT_EQ((*m)[1], (PostedMessage{0x020E, 120u << 16, at}));
  EXPECT_TRUE(window_messages(k::WheelScroll{0, 0}, {}, {}, kLayout)->empty());
  EXPECT_FALSE(is_button_message(0x020A));
}

}  // namespace
}  // namespace kx::input_events::win
