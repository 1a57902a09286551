#include <gtest/gtest.h>

#include "common_qor/json/json.hpp"
#include "input_events/bindable_key.hpp"
#include "input_events/mouse_buttons.hpp"

namespace kx::input_events {
namespace {

using json::ErrorKind;

TEST(BindableKeyJson, EveryKeyRoundTripsByName) {
  for (const auto& [code, name] : kKeyCodeNames) {
    if (code == KeyCode::Unidentified) continue;
    BindableKey key(code);
    EXPECT_EQ(json::to_string(key), "\"" + std::string(name) + "\"");
    EXPECT_EQ(json::from_str<BindableKey>(json::to_string(key)), key) << name;
    EXPECT_EQ(json::from_str<BindableKey>("{\"" + std::string(name) + "\":null}"), key) << name;
  }
}

TEST(BindableKeyJson, UnidentifiedCarriesItsNativeCode) {
  struct Case {
    BindableKey key;
    std::string_view text;
  };
  const Case cases[] = {
      {BindableKey::unidentified(native_key_id::Windows{0x5B}), "{\"Unidentified\":{\"Windows\":91}}"},
      {BindableKey::unidentified(native_key_id::Xkb{4294967295u}), "{\"Unidentified\":{\"Xkb\":4294967295}}"},
      {BindableKey::unidentified(native_key_id::Unidentified{}), "{\"Unidentified\":\"Unidentified\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_string(c.key), c.text);
    EXPECT_EQ(json::from_str<BindableKey>(c.text), c.key) << c.text;
    EXPECT_EQ(json::from_str<BindableKey>(json::to_string_pretty(c.key)), c.key) << c.text;
  }
}

TEST(BindableKeyJson, RejectsOtherForms) {
  struct Case {
    std::string_view text;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"\"Unidentified\"", ErrorKind::InvalidType},
      {"\"keyw\"", ErrorKind::UnknownVariant},
      {"{\"KeyW\":1}", ErrorKind::InvalidType},
      {"{\"KeyW\":null,\"KeyE\":null}", ErrorKind::ExpectedObjectEnd},
      {"{}", ErrorKind::ExpectedValue},
      {"{\"Unidentified\":{\"Windows\":65536}}", ErrorKind::InvalidValue},
      {"{\"Unidentified\":null}", ErrorKind::InvalidType},
      {"87", ErrorKind::InvalidType},
      {"null", ErrorKind::InvalidType},
  };
  for (const auto& c : cases) {
    auto key = json::from_str<BindableKey>(c.text);
    ASSERT_FALSE(key) << c.text;
    EXPECT_EQ(key.error().kind, c.kind) << c.text << ": " << key.error().to_string();
  }
  auto unknown = json::from_str<BindableKey>("\"keyw\"");
  EXPECT_NE(unknown.error().message.find("`Unidentified`, `Backquote`"), std::string::npos);
  EXPECT_NE(unknown.error().message.find("`F35`"), std::string::npos);
}

TEST(MouseButtonJson, Forms) {
  EXPECT_EQ(json::to_string(WindowMouseButton{window_mouse_button::Other{8}}), "{\"Other\":8}");
  EXPECT_EQ(json::from_str<GlobalMouseButton>("{\"Unknown\":5}"), GlobalMouseButton{global_mouse_button::Unknown{5}});
  EXPECT_FALSE(json::from_str<GlobalMouseButton>("\"Unknown\""));
  EXPECT_FALSE(json::from_str<GlobalMouseButton>("{\"Unknown\":4294967296}"));
  EXPECT_FALSE(json::from_str<WindowMouseButton>("{\"Other\":65536}"));
  EXPECT_EQ(json::from_str<WindowMouseButton>("\"Forward\""), WindowMouseButton{window_mouse_button::Forward{}});
}

}  // namespace
}  // namespace kx::input_events
