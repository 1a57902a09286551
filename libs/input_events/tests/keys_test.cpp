#include <gtest/gtest.h>

#include <unordered_set>

#include "input_events/bindable_key.hpp"
#include "input_events/keys.hpp"
#include "input_events/mouse_buttons.hpp"

namespace kx::input_events {
namespace {

TEST(InputKeys, KeyFromVkTakesTheFirstKeyWithTheCode) {
  struct Case {
    std::uint16_t vk;
    InputKey key;
  };
  const Case cases[] = {
      {0x0D, Key::Return},       {0xDC, Key::BackSlash}, {0xE2, Key::IntlBackslash}, {0x00, Key::KanaMode},
      {0x15, Key::Kana},         {0x19, Key::Hanja},     {0x51, Key::KeyQ},          {0x7C, Key::F13},
      {0x87, Key::F24},          {0x78, Key::F9},        {0x30, Key::Num0},          {0x69, Key::Kp9},
      {0x07, UnknownKey{7}},     {227, UnknownKey{227}}, {0xFFFF, UnknownKey{0xFFFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(key_from_vk(c.vk), c.key) << c.vk;
}

TEST(InputKeys, EveryKeyWithACodeReadsBackAsItselfExceptTheSharedCodes) {
  const std::unordered_set<std::string_view> shared = {"KpReturn", "IntlRo",  "IntlYen", "KpEqual",
                                                       "KpComma",  "Lang3",   "Lang4",   "Lang5"};
  ASSERT_EQ(kNamedKeyCount, 145u);
  for (const auto& [key, name] : kKeyNames) {
    auto vk = vk_of_key(key);
    if (!vk) continue;
    if (shared.contains(name)) {
      EXPECT_NE(key_from_vk(static_cast<std::uint16_t>(*vk)), InputKey(key)) << name;
    } else {
      EXPECT_EQ(key_from_vk(static_cast<std::uint16_t>(*vk)), InputKey(key)) << name;
    }
  }
  EXPECT_EQ(key_from_vk(*vk_of_key(Key::IntlYen)), InputKey(Key::BackSlash));
  EXPECT_EQ(key_from_vk(*vk_of_key(Key::Lang5)), InputKey(Key::KanaMode));
}

TEST(InputKeys, Codes) {
  EXPECT_EQ(vk_of_key(Key::KpReturn), 0x0Du);
  EXPECT_EQ(vk_of_key(Key::Function), std::nullopt);
  EXPECT_EQ(scan_code_of_key(Key::Escape), 0x01u);
  EXPECT_EQ(scan_code_of_key(Key::Pause), 0u);
  EXPECT_EQ(scan_code_of_key(Key::Hangul), std::nullopt);
  EXPECT_EQ(scan_code_of_key(Key::ControlRight), 0xE01Du);
  EXPECT_EQ(scan_code_of_key(Key::KeyM), 0x32u);
  EXPECT_EQ(scan_code_of_key(Key::F23), 0x6Eu);
  EXPECT_EQ(vk_of_key(UnknownKey{300}), 300u);
  EXPECT_EQ(scan_code_of_key(UnknownKey{300}), 300u);
  EXPECT_EQ(vk_of_key(RawKey{raw_key_code::ScanCode{5}}), std::nullopt);
  EXPECT_EQ(scan_code_of_key(RawKey{raw_key_code::ScanCode{5}}), std::nullopt);
}

TEST(InputKeys, TextForm) {
  EXPECT_EQ(to_text(Key::SemiColon), "SemiColon");
  EXPECT_EQ(to_text(UnknownKey{300}), "Unknown(300)");
  EXPECT_EQ(to_text(RawKey{raw_key_code::LinuxXorgKeycode{38}}), "RawKey(LinuxXorgKeycode(38))");
  EXPECT_EQ(kx::debug(std::vector<InputKey>{Key::Alt, UnknownKey{1}}), "[Alt, Unknown(1)]");
}

TEST(BindableKeys, NamesInDeclarationOrder) {
  ASSERT_EQ(kKeyCodeCount, 195u);
  EXPECT_EQ(kKeyCodeNames[0].name, "Unidentified");
  EXPECT_EQ(kKeyCodeNames[1].name, "Backquote");
  EXPECT_EQ(kKeyCodeNames[160].name, "F1");
  EXPECT_EQ(kKeyCodeNames[194].name, "F35");
  std::unordered_set<std::string_view> seen;
  for (const auto& n : kKeyCodeNames) EXPECT_TRUE(seen.insert(n.name).second) << n.name;

  EXPECT_EQ(bindable_key_from_name("ShiftLeft"), BindableKey(KeyCode::ShiftLeft));
  EXPECT_EQ(bindable_key_from_name("shiftleft"), std::nullopt);
  EXPECT_EQ(bindable_key_from_name("Unidentified"), std::nullopt);
  EXPECT_EQ(BindableKey(KeyCode::Digit0).name(), "Digit0");
}

TEST(BindableKeys, UnidentifiedKeysCompareTheirNativeCode) {
  auto a = BindableKey::unidentified(native_key_id::Windows{5});
  auto b = BindableKey::unidentified(native_key_id::Windows{6});
  auto c = BindableKey::unidentified(native_key_id::Xkb{5});
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a, BindableKey::unidentified(native_key_id::Windows{5}));
  std::unordered_set<BindableKey> set{a, b, KeyCode::KeyW};
  EXPECT_TRUE(set.contains(BindableKey(KeyCode::KeyW)));
  EXPECT_FALSE(set.contains(c));
  EXPECT_EQ(kx::debug(std::vector<BindableKey>{KeyCode::KeyE, a, BindableKey{}}),
            "[KeyE, Unidentified(Windows(5)), Unidentified(Unidentified)]");
}

TEST(MouseButtons, DebugForm) {
  EXPECT_EQ(kx::debug(WindowMouseButton{window_mouse_button::Other{9}}), "Other(9)");
  EXPECT_EQ(kx::debug(GlobalMouseButton{global_mouse_button::Middle{}}), "Middle");
}

}  // namespace
}  // namespace kx::input_events
