#include <gtest/gtest.h>

#include <unordered_set>

#include "base/debug.hpp"
#include "data/global_hotkeys.hpp"
#include "data/input_controller.hpp"

namespace kx::tarvel::data {
namespace {

class FakeKeyboard final : public KeyboardState {
 public:
  bool pressed(const BindableKey& key) const override { return held.contains(key); }
  bool just_pressed(const BindableKey& key) const override { return went_down.contains(key); }
  std::unordered_set<BindableKey> held;
  std::unordered_set<BindableKey> went_down;
};

TEST(InputControllerRecord, Defaults) {
  InputController c;
  ASSERT_EQ(c.key_bindings.size(), 12u);
  EXPECT_EQ(keys_for_action(c, InputAction::Forward), (std::vector<BindableKey>{KeyCode::KeyW}));
  EXPECT_EQ(keys_for_action(c, InputAction::Run), (std::vector<BindableKey>{KeyCode::ShiftLeft}));
  EXPECT_EQ(keys_for_action(c, InputAction::SyncDisplaysPositions), (std::vector<BindableKey>{KeyCode::KeyP}));
  EXPECT_EQ(c.mouse_key_grab_to_move, WindowMouseButton{input_events::window_mouse_button::Left{}});
  EXPECT_EQ(c.mouse_key_grab_to_rotate, WindowMouseButton{input_events::window_mouse_button::Right{}});
  EXPECT_EQ(c.sensitivity, 1.0f);
  EXPECT_EQ(c.rotation_sensitivity, 0.02f);
  EXPECT_EQ(c.walk_speed, 5.0f);
  EXPECT_EQ(c.run_speed, 15.0f);
}

TEST(InputControllerRecord, AnActionNeedsAllItsKeys) {
  InputController c;
  c.key_bindings[InputAction::Forward] = {KeyCode::ControlLeft, KeyCode::KeyW};
  FakeKeyboard kb;
  kb.held = {KeyCode::KeyW};
  kb.went_down = {KeyCode::KeyW};
  EXPECT_FALSE(is_action_pressed(c, InputAction::Forward, kb));
  EXPECT_FALSE(is_action_just_pressed(c, InputAction::Forward, kb));

  kb.held = {KeyCode::KeyW, KeyCode::ControlLeft};
  EXPECT_TRUE(is_action_pressed(c, InputAction::Forward, kb));
  EXPECT_FALSE(is_action_just_pressed(c, InputAction::Forward, kb));  // only KeyW went down now
  kb.went_down = {KeyCode::KeyW, KeyCode::ControlLeft};
  EXPECT_TRUE(is_action_just_pressed(c, InputAction::Forward, kb));
}

TEST(InputControllerRecord, ClearedBindingAndEmptyList) {
  InputController c;
  c.key_bindings.erase(InputAction::Recenter);
  FakeKeyboard kb;
  kb.held = {KeyCode::KeyR};
  kb.went_down = {KeyCode::KeyR};
  EXPECT_FALSE(is_action_pressed(c, InputAction::Recenter, kb));
  EXPECT_FALSE(is_action_just_pressed(c, InputAction::Recenter, kb));
  EXPECT_EQ(keys_for_action(c, InputAction::Recenter), std::nullopt);

  c.key_bindings.clear();
  EXPECT_FALSE(is_action_pressed(c, InputAction::Forward, kb));

  c.key_bindings[InputAction::Up] = {};
  EXPECT_TRUE(is_action_pressed(c, InputAction::Up, kb));  // an empty list counts as satisfied
}

TEST(GlobalHotKeysRecord, DefaultsHoldEveryAction) {
  GlobalHotKeys h;
  ASSERT_EQ(h.hotkeys.size(), 4u);
  ASSERT_EQ(h.mouse_shortcuts.size(), 4u);
  EXPECT_EQ(h.hotkeys.at(HotKeyAction::BackToZiVivaz),
            (std::vector<BindableKey>{KeyCode::SuperLeft, KeyCode::KeyE}));
  EXPECT_EQ(h.mouse_shortcuts.at(HotKeyAction::BackToZiVivaz),
            GlobalMouseButton{input_events::global_mouse_button::Middle{}});
  for (auto a : {HotKeyAction::BringAppToCurrentDisplay, HotKeyAction::Recenter, HotKeyAction::TogglePause3dof}) {
    EXPECT_EQ(h.hotkeys.at(a), std::nullopt);
    EXPECT_EQ(h.mouse_shortcuts.at(a), std::nullopt);
  }
  GlobalHotKeys one;
  one.hotkeys = {{HotKeyAction::Recenter, std::vector<BindableKey>{KeyCode::F9}}};
  one.mouse_shortcuts = {};
  EXPECT_EQ(kx::debug(one), "GlobalHotKeys { hotkeys: {Recenter: Some([F9])}, mouse_shortcuts: {} }");
}

}  // namespace
}  // namespace kx::tarvel::data
