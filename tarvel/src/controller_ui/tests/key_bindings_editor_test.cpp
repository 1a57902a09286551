// The key-binding editors: recording, saving, clearing, mouse shortcuts,
// resets, and the sensitivity sliders' saves.
#include "controller_ui/key_bindings_editor.hpp"

#include <gtest/gtest.h>

#include "controller_ui/tests/panel_fixture.hpp"

namespace tarvel::controller_ui {
namespace {

using namespace panel_testing;
using kx::engine::KeyCode;
using kx::tarvel::data::GlobalHotKeys;
using kx::tarvel::data::InputController;
namespace ik = kx::input_events;
namespace gmb = ik::global_mouse_button;

constexpr std::string_view kGlobal = "Global Hotkey Bindings";
constexpr std::string_view kInput = "Input Key Bindings";

std::string in(std::string_view section, std::string_view row, std::string_view widget) {
  return std::string(section) + "/" + std::string(row) + "/" + std::string(widget);
}

TEST(KeyBindingTexts, NameKeysCombinationsAndMouseButtons) {
  EXPECT_EQ(format_key_combination({ik::KeyCode::SuperLeft, ik::KeyCode::KeyE}), "SuperLeft + KeyE");
  EXPECT_EQ(format_key_combination({}), "");
  EXPECT_EQ(format_recorded_keys({}), "Press keys...");
  EXPECT_EQ(format_recorded_keys({ik::KeyCode::Digit1}), "Digit1");
  EXPECT_EQ(key_name(ik::BindableKey::unidentified(ik::native_key_id::Xkb{65})), "Unidentified(Xkb(65))");

  const std::pair<std::optional<GlobalMouseButton>, std::string_view> labels[] = {
      {GlobalMouseButton{gmb::Left{}}, "Left Mouse Button"},
      {GlobalMouseButton{gmb::Right{}}, "Right Mouse Button"},
      {GlobalMouseButton{gmb::Middle{}}, "Middle Mouse Button"},
      {GlobalMouseButton{gmb::Unknown{4}}, "Mouse Button: 4"},
      {std::nullopt, "Not set"},
  };
  for (const auto& [button, text] : labels) EXPECT_EQ(mouse_button_label(button), text);
}

class KeyBindingsTest : public ::testing::Test {
 protected:
  KeyBindingsTest() {
    p.expand();
    p.click(kGlobal);
    p.click(kInput);
  }
  const GlobalHotKeys& hotkeys() { return p.w().resource<GlobalHotKeysValue>().get(); }
  const InputController& input() { return p.w().resource<InputControllerValue>().get(); }
  KeyRecording& recording() { return p.w().resource<UiState>().key_recording; }

  StoreDir store;
  Panel p;
};

TEST_F(KeyBindingsTest, EditThenSaveWithoutKeysEmptiesAHotkeyButKeepsAnInputKey) {
  p.click(in(kGlobal, "hotkey_BackToZiVivaz", "\U0001F58A Edit"));
  EXPECT_FALSE(p.shows(in(kGlobal, "hotkey_BackToZiVivaz", "\U0001F58A Edit"))) << "no Edit while recording";
  p.click(in(kGlobal, "hotkey_BackToZiVivaz", "\U0001F4BE Save"));
  EXPECT_EQ(hotkeys().hotkeys.at(HotKeyAction::BackToZiVivaz), std::vector<BindableKey>{});
  EXPECT_FALSE(recording().is_capturing());
  EXPECT_NE(store.read("global_keybindings").find("\"BackToZiVivaz\": []"), std::string::npos);
  EXPECT_TRUE(p.shows(in(kGlobal, "hotkey_BackToZiVivaz", ""))) << "an empty combination shows an empty text";

  p.click(in(kInput, "input_Forward", "\U0001F58A Edit"));
  p.click(in(kInput, "input_Forward", "\U0001F4BE Save"));
  EXPECT_EQ(input().key_bindings.at(InputAction::Forward), std::vector<BindableKey>{ik::KeyCode::KeyW});
  EXPECT_FALSE(recording().is_capturing());
}

TEST_F(KeyBindingsTest, EditForgetsEarlierKeysAndSaveStoresTheComboInPressOrder) {
  p.click(in(kInput, "input_Up", "\U0001F58A Edit"));
  p.keys({KeyCode::KeyZ});
  p.h.step();
  // Edit on another row moves the recording there with an empty list.
  p.click(in(kInput, "input_Down", "\U0001F58A Edit"));
  EXPECT_EQ(recording().editing_input_action, InputAction::Down);
  EXPECT_TRUE(p.shows(in(kInput, "input_Down", "Press keys...")));
  EXPECT_TRUE(p.shows(in(kInput, "input_Up", "KeyE")));
  p.keys({KeyCode::ControlLeft});
  p.h.step();
  p.keys({KeyCode::KeyC});
  p.h.step();
  p.keys({KeyCode::KeyC}, false);
  p.h.step();
  p.keys({KeyCode::KeyC});
  p.h.step();
  p.click(in(kInput, "input_Down", "\U0001F4BE Save"));
  EXPECT_EQ(input().key_bindings.at(InputAction::Down),
            (std::vector<BindableKey>{ik::KeyCode::ControlLeft, ik::KeyCode::KeyC}));
  EXPECT_TRUE(p.shows(in(kInput, "input_Down", "ControlLeft + KeyC")));
  EXPECT_NE(store.read("ar_space_keybindings").find("\"ControlLeft\""), std::string::npos);
}

TEST_F(KeyBindingsTest, CancelKeepsClearRemovesAndBothEndEveryRecording) {
  p.click(in(kGlobal, "hotkey_Recenter", "\U0001F58A Edit"));
  p.click(in(kInput, "input_Run", "\U0001F58A Edit"));
  EXPECT_TRUE(recording().editing_hotkey && recording().editing_input_action) << "the headers record apart";
  p.keys({KeyCode::KeyJ});
  p.h.step();
  p.click(in(kInput, "input_Run", "\u274C Cancel"));
  EXPECT_FALSE(recording().is_capturing()) << "Cancel ends both recordings";
  EXPECT_TRUE(recording().recorded_keys.empty());
  EXPECT_EQ(input().key_bindings.at(InputAction::Run), std::vector<BindableKey>{ik::KeyCode::ShiftLeft});

  p.click(in(kInput, "input_Recenter", "\U0001F58A Edit"));
  p.click(in(kInput, "input_Recenter", "\U0001F5D1 Clear"));
  EXPECT_FALSE(input().key_bindings.contains(InputAction::Recenter));
  EXPECT_TRUE(p.shows(in(kInput, "input_Recenter", "Not set")));
  EXPECT_EQ(store.read("ar_space_keybindings").find("\"Recenter\""), std::string::npos);

  p.click(in(kGlobal, "hotkey_BackToZiVivaz", "\U0001F58A Edit"));
  p.click(in(kGlobal, "hotkey_BackToZiVivaz", "\U0001F5D1 Clear"));
  EXPECT_FALSE(hotkeys().hotkeys.contains(HotKeyAction::BackToZiVivaz));
  EXPECT_TRUE(p.shows(in(kGlobal, "hotkey_BackToZiVivaz", "Not set")));

  // Resets restore the defaults and save them.
  p.click(std::string(kGlobal) + "/\U0001F504 Reset to Defaults");
  p.click(std::string(kInput) + "/\U0001F504 Reset to Defaults");
  EXPECT_EQ(hotkeys(), GlobalHotKeys{});
  EXPECT_EQ(input(), InputController{});
  EXPECT_TRUE(p.shows(in(kGlobal, "hotkey_BackToZiVivaz", "SuperLeft + KeyE")));
  EXPECT_NE(store.read("ar_space_keybindings").find("\"Recenter\""), std::string::npos);
}

TEST_F(KeyBindingsTest, MouseShortcutsPrintAndSaveOnlyRealChanges) {
  SaveLog saves;
  const std::string combo = in(kGlobal, "hotkey_BackToZiVivaz", "##mouse_button_BackToZiVivaz");
  auto choose = [&](std::string_view item) {
    p.click(combo);
    p.click(combo + "/" + std::string(item));
  };
  ::testing::internal::CaptureStdout();
  choose("Middle");  // already chosen
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(saves.saves_of("global_keybindings"), 0);

  ::testing::internal::CaptureStdout();
  choose("Other (3)");
  choose("Not set");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Mouse shortcut changed to: Some(Unknown(3))\nMouse shortcut changed to: None\n");
  EXPECT_EQ(saves.saves_of("global_keybindings"), 2);
  ASSERT_TRUE(hotkeys().mouse_shortcuts.contains(HotKeyAction::BackToZiVivaz)) << "Not set keeps the entry";
  EXPECT_EQ(hotkeys().mouse_shortcuts.at(HotKeyAction::BackToZiVivaz), std::nullopt);

  p.click(std::string(kGlobal) + "/\U0001F504 Reset to Defaults");
  EXPECT_EQ(hotkeys().mouse_shortcuts.at(HotKeyAction::BackToZiVivaz), GlobalMouseButton{gmb::Middle{}});
}

TEST_F(KeyBindingsTest, HelpTogglesItsLines) {
  const std::string line = std::string(kGlobal) + "/Supported modifiers: Ctrl, Alt, Shift, Super";
  EXPECT_FALSE(p.shows(line));
  p.click(std::string(kGlobal) + "/\u2139 Help");
  EXPECT_TRUE(p.shows(line));
  p.click(std::string(kGlobal) + "/\u2139 Help");
  EXPECT_FALSE(p.shows(line));
}

TEST_F(KeyBindingsTest, ASensitivitySliderSavesOnceInEachFrameItChanges) {
  p.click(std::string(kInput) + "/Sensitivity");
  SaveLog saves;
  const auto slider = p.item(std::string(kInput) + "/Sensitivity/Sensitivity");
  p.h.gui.move_to(Panel::slider_point(slider, 0.5f));
  p.h.step();
  EXPECT_EQ(saves.saves_of("ar_space_keybindings"), 0);
  p.h.gui.button_down();
  p.h.step();
  EXPECT_EQ(saves.saves_of("ar_space_keybindings"), 1) << "the press moves the value";
  const float first = input().sensitivity;
  EXPECT_NEAR(first, 2.6f, 0.01f);
  p.h.step();
  EXPECT_EQ(saves.saves_of("ar_space_keybindings"), 0) << "held still: no change, no write";
  p.h.gui.move_to(Panel::slider_point(slider, 1.0f));
  p.h.step();
  EXPECT_EQ(saves.saves_of("ar_space_keybindings"), 1);
  EXPECT_EQ(input().sensitivity, 5.0f);
  p.h.gui.button_up();
  p.h.step();
  // Every write replaced the file whole: only settings files are in the folder.
  for (const auto& e : std::filesystem::directory_iterator(store.storage())) {
    EXPECT_EQ(e.path().extension(), ".json") << e.path();
  }
  EXPECT_NE(store.read("ar_space_keybindings").find("\"sensitivity\": 5.0"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::controller_ui
