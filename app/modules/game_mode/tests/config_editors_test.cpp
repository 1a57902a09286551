// Validation and save of the two handler editors.

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "game_mode/config_editors.hpp"

namespace kx::game_mode {
namespace {

TEST(MouseEditor, SensitivityRules) {
  const std::pair<const char*, std::optional<QString>> cases[] = {
      {"", mouse_editor_text::kRequired},
      {"abc", mouse_editor_text::kInvalid},
      {"12,5", mouse_editor_text::kInvalid},
      {"NaN", mouse_editor_text::kInvalid},
      {"0", mouse_editor_text::kNotPositive},
      {"-5", mouse_editor_text::kNotPositive},
      {"10000.5", mouse_editor_text::kTooLarge},
      {"1e400", mouse_editor_text::kTooLarge},
      {"10000", std::nullopt},
      {" 2000.0 ", std::nullopt},
      {"0.5", std::nullopt},
      {"2e3", std::nullopt},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(MouseEventHandlerConfigEditState::validateSensitivity(text), message) << text;
}

TEST(MouseEditor, SaveBuildsANewRecordOnlyWhenValid) {
  MouseEventHandlerConfigEditState state(MouseEventHandlerConfig::defaultConfig());
  EXPECT_EQ(state.sensitivityText, "2000.0");
  EXPECT_FALSE(state.invert);
  state.sensitivityText = "-1";
  EXPECT_EQ(state.save(), std::nullopt);
  EXPECT_EQ(state.sensitivityError(), mouse_editor_text::kNotPositive);
  state.sensitivityText = " 1500.5 ";
  state.invert = true;
  EXPECT_EQ(state.save(), (MouseEventHandlerConfig{1500.5, true}));
  EXPECT_EQ(state.sensitivityError(), std::nullopt);
}

TEST(NetworkEditor, HostAndPortRules) {
  const std::pair<const char*, std::optional<QString>> hosts[] = {
      {"", network_editor_text::kHostRequired},
      {"localhost", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"255.255.255.255", std::nullopt},
      {"0.0.0.0", std::nullopt},
      {"LOCALHOST", network_editor_text::kHostInvalid},
      {"my-pc", network_editor_text::kHostInvalid},
      {"127.0.0.1 ", network_editor_text::kHostInvalid},
      {"127.0.0.1\n", network_editor_text::kHostInvalid},
      {"1.2.3", network_editor_text::kHostInvalid},
      {"1234.0.0.1", network_editor_text::kHostInvalid},
      // The renderer stops on anything inet_pton refuses, so these are refused here.
      {"999.999.999.999", network_editor_text::kHostInvalid},
      {"256.0.0.1", network_editor_text::kHostInvalid},
      {"010.0.0.1", network_editor_text::kHostInvalid},
  };
  for (const auto& [text, message] : hosts) EXPECT_EQ(NetworkProtocolConfigEditorState::validateHost(text), message) << text;
  const std::pair<const char*, std::optional<QString>> ports[] = {
      {"", network_editor_text::kPortRequired}, {"65535", std::nullopt},
      {" 1 ", std::nullopt},                      {"0", network_editor_text::kPortInvalid},
      {"65536", network_editor_text::kPortInvalid}, {"80a", network_editor_text::kPortInvalid},
      {"-80", network_editor_text::kPortInvalid},   {"99999999999999999999", network_editor_text::kPortInvalid},
  };
  for (const auto& [text, message] : ports) EXPECT_EQ(NetworkProtocolConfigEditorState::validatePort(text), message) << text;
}

TEST(NetworkEditor, EmbeddedEditorSavesOnlyThroughItsAttachedController) {
  NetworkProtocolConfigEditorController controller;
  std::vector<NetworkProtocolConfig> saved;
  controller.saveConfig();  // nothing attached: nothing happens
  {
    NetworkProtocolConfigEditorState editor({"127.0.0.1", 4242}, [&](const auto& c) { saved.push_back(c); },
                                            &controller);
    EXPECT_TRUE(controller.attached());
    EXPECT_EQ(editor.portText, "4242");
    editor.hostText = "pc";
    editor.portText = "0";
    controller.saveConfig();
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(editor.hostError(), network_editor_text::kHostInvalid);
    EXPECT_EQ(editor.portError(), network_editor_text::kPortInvalid);
    editor.hostText = "localhost";
    editor.portText = " 9000 ";
    controller.saveConfig();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], (NetworkProtocolConfig{"localhost", 9000}));
    EXPECT_EQ(editor.hostError(), std::nullopt);
  }
  EXPECT_FALSE(controller.attached());
  controller.saveConfig();
  EXPECT_EQ(saved.size(), 1u);
}

}  // namespace
}  // namespace kx::game_mode
