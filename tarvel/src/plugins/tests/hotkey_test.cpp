// Global hotkeys on a headless world: raw X input from the scripted source
// goes through the real hooks, the listener thread and the queue into the
// matcher, and the four actions are carried out.

#include "plugins/hotkey.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "plugins/workspace_input.hpp"
#include "workspace_fixture.hpp"

namespace tarvel::plugins {
namespace {

using namespace std::chrono_literals;
using kx::common_qor::HotKeyAction;
using kx::input_events::BindableKey;
using kx::engine::GuiWants;
using kx::input_events::KeyCode;
using kx::platform::RawButtonEvent;
using kx::platform::RawKeyEvent;
namespace ie = kx::input_events;
namespace gb = kx::input_events::global_mouse_button;

constexpr auto kPatience = 30s;

// X key codes of a PC keyboard.
constexpr std::uint8_t kSuperLeft = 133, kKeyE = 26, kKeyA = 38, kShiftLeft = 50, kShiftRight = 62, kCtrlLeft = 37;

template <class F>
bool eventually(F&& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct HotkeyFixture : testing::WorkspaceFixture {
  std::shared_ptr<kx::platform::ScriptedRawInput> source = std::make_shared<kx::platform::ScriptedRawInput>();

  HotkeyFixture() {
    app.insert_resource(kx::storage_manager::create_persistent("global_keybindings", kx::tarvel::data::GlobalHotKeys{}));
    app.add_plugins(HotkeyPlugin{[source = source](ie::HookCallback callback, std::span<const ie::HookKind> kinds,
                                                   std::stop_token stop) {
      return ie::run_input_hooks(std::move(callback), kinds, std::move(stop), *source);
    }});
    collect<HotKeyEvent>();
    collect<FocusPrimaryWindow>();
    collect<kx::ipc::ClientMessage>();
    frame();  // start-up: the listener runs from here on
  }
  kx::tarvel::data::GlobalHotKeys& settings() { return app.world().resource<GlobalHotKeysValue>().get_mut(); }

  /// Hands the inputs to the hooks, waits until the listener queued them,
  /// runs one frame and gives the actions that fired.
  std::vector<HotKeyAction> press(std::initializer_list<kx::platform::RawInput> inputs) {
    for (const auto& input : inputs) source->push(input);
    EXPECT_TRUE(eventually([&] { return source->idle(); }));
    frame();
    std::vector<HotKeyAction> fired;
    for (const auto& e : take<HotKeyEvent>()) fired.push_back(e.action);
    return fired;
  }
};

using Actions = std::vector<HotKeyAction>;
const Actions kNone;
const Actions kBack = {HotKeyAction::BackToZiVivaz};

TEST(Hotkeys, DefaultCombinationFiresOnceInEitherOrderAndAgainAfterARelease) {
  HotkeyFixture f;
  EXPECT_EQ(f.press({RawKeyEvent{kSuperLeft, true}}), kNone);
  EXPECT_EQ(f.press({RawKeyEvent{kKeyE, true}}), kBack);
  // Holding both longer: the keys repeat, nothing more fires.
  EXPECT_EQ(f.press({RawKeyEvent{kKeyE, true}, RawKeyEvent{kKeyE, true}, RawKeyEvent{kSuperLeft, true}}), kNone);
  EXPECT_EQ(f.press({RawKeyEvent{kKeyE, false}}), kNone);
  EXPECT_EQ(f.press({RawKeyEvent{kKeyE, true}}), kBack);
  EXPECT_EQ(f.press({RawKeyEvent{kKeyE, false}, RawKeyEvent{kSuperLeft, false}}), kNone);
  // E first, then the Windows key.
  EXPECT_EQ(f.press({RawKeyEvent{kKeyE, true}, RawKeyEvent{kSuperLeft, true}}), kBack);
}

TEST(Hotkeys, AThirdKeyPreventsTheMatchAndItsReleaseFiresNothing) {
  HotkeyFixture f;
  EXPECT_EQ(f.press({RawKeyEvent{kShiftLeft, true}, RawKeyEvent{kSuperLeft, true}, RawKeyEvent{kKeyE, true}}), kNone);
  EXPECT_EQ(f.press({RawKeyEvent{kShiftLeft, false}}), kNone);
}

TEST(Hotkeys, CombinationsAreSetsOfDistinctKeys) {
  HotkeyFixture f;
  auto& s = f.settings();
  s.hotkeys[HotKeyAction::Recenter] = std::vector<BindableKey>{KeyCode::ShiftLeft, KeyCode::KeyA};
  s.hotkeys[HotKeyAction::TogglePause3dof] = std::vector<BindableKey>{KeyCode::KeyA, KeyCode::ControlLeft, KeyCode::KeyA};
  s.hotkeys[HotKeyAction::BringAppToCurrentDisplay] = std::vector<BindableKey>{};  // never fires
  // Left and right keys are different keys.
  EXPECT_EQ(f.press({RawKeyEvent{kShiftRight, true}, RawKeyEvent{kKeyA, true}}), kNone);
  EXPECT_EQ(f.press({RawKeyEvent{kShiftRight, false}, RawKeyEvent{kKeyA, false}}), kNone);
  EXPECT_EQ(f.press({RawKeyEvent{kShiftLeft, true}, RawKeyEvent{kKeyA, true}}), Actions{HotKeyAction::Recenter});
  EXPECT_EQ(f.press({RawKeyEvent{kShiftLeft, false}, RawKeyEvent{kKeyA, false}}), kNone);
  // A key listed twice counts once.
  EXPECT_EQ(f.press({RawKeyEvent{kCtrlLeft, true}, RawKeyEvent{kKeyA, true}}), Actions{HotKeyAction::TogglePause3dof});
  EXPECT_EQ(f.press({RawKeyEvent{kCtrlLeft, false}, RawKeyEvent{kKeyA, false}}), kNone);

  // Two actions with the same keys both fire on the same press.
  s.hotkeys[HotKeyAction::Recenter] = std::vector<BindableKey>{KeyCode::KeyE, KeyCode::SuperLeft};
  EXPECT_EQ(f.press({RawKeyEvent{kSuperLeft, true}, RawKeyEvent{kKeyE, true}}),
            (Actions{HotKeyAction::BackToZiVivaz, HotKeyAction::Recenter}));
  // A null combination never fires.
  s.hotkeys[HotKeyAction::BackToZiVivaz] = std::nullopt;
  s.hotkeys[HotKeyAction::Recenter] = std::nullopt;
  EXPECT_EQ(f.press({RawKeyEvent{kKeyE, false}, RawKeyEvent{kKeyE, true}}), kNone);
}

TEST(Hotkeys, MouseShortcutsFireOnPressOnly) {
  HotkeyFixture f;
  EXPECT_EQ(f.press({RawButtonEvent{2, true}}), kBack);  // middle button, by default
  EXPECT_EQ(f.press({RawButtonEvent{2, false}}), kNone);
  EXPECT_EQ(f.press({RawButtonEvent{2, true}, RawButtonEvent{2, false}, RawButtonEvent{2, true}}),
            (Actions{HotKeyAction::BackToZiVivaz, HotKeyAction::BackToZiVivaz}));
  EXPECT_EQ(f.press({RawButtonEvent{1, true}, RawButtonEvent{3, true}, RawButtonEvent{4, true}}), kNone);
  // Extra buttons match by their number (X button 9 is extra button 2).
  f.settings().mouse_shortcuts[HotKeyAction::Recenter] = ie::InputButton{gb::Unknown{2}};
  EXPECT_EQ(f.press({RawButtonEvent{8, true}}), kNone);
  EXPECT_EQ(f.press({RawButtonEvent{9, true}}), Actions{HotKeyAction::Recenter});
}

TEST(Hotkeys, NothingFiresWhileThePanelHasTheInputAndThePressesWaitInOrder) {
  HotkeyFixture f;
  f.app.insert_resource(GuiWants{.wants_keyboard_input = true});
  EXPECT_EQ(f.press({RawButtonEvent{2, true}, RawKeyEvent{kSuperLeft, true}, RawKeyEvent{kKeyE, true}}), kNone);
  f.app.world().resource<GuiWants>() = GuiWants{};
  f.frame();
  EXPECT_EQ(f.take<HotKeyEvent>().size(), 2u);  // the middle button, then the combination
}

TEST(Hotkeys, KeysWithoutAnEngineCodePrintAndFireNothing) {
  namespace k = ie::input_event_kind;
  struct Case {
    ie::InputKey key;
    std::string printed;
  };
  const Case cases[] = {
      {ie::UnknownKey{255}, "Unknown key: 255\nUnknown key: Unknown(255)\n"},
      {ie::RawKey{ie::raw_key_code::LinuxXorgKeycode{148}},
       "Raw key: LinuxXorgKeycode(148)\nUnknown key: RawKey(LinuxXorgKeycode(148))\n"},
      {ie::Key::Execute, "Unknown key: Execute\nUnknown key: Execute\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(hotkey_input_of(ie::InputEvent{k::KeyDown{c.key}}), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
  }
  // Keys the vocabulary renames, buttons, and what is ignored.
  EXPECT_EQ(hotkey_input_of(ie::InputEvent{k::KeyUp{ie::Key::MetaLeft}}),
            (HotkeyInput{true, BindableKey(KeyCode::SuperLeft)}));
  EXPECT_EQ(hotkey_input_of(ie::InputEvent{k::ButtonDown{gb::Middle{}}}), (HotkeyInput{false, ie::InputButton{gb::Middle{}}}));
  EXPECT_EQ(hotkey_input_of(ie::InputEvent{k::PointerMove{1, 2}}), std::nullopt);
  EXPECT_EQ(hotkey_input_of(ie::InputEvent{k::WheelScroll{0, 1}}), std::nullopt);

  // Through the whole path: the calculator key is printed and dropped.
  HotkeyFixture f;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(f.press({RawKeyEvent{148, true}, RawKeyEvent{kSuperLeft, true}, RawKeyEvent{kKeyE, true}}), kBack);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Raw key: LinuxXorgKeycode(148)"), std::string::npos);
}

TEST(Hotkeys, TheListenerNeverWaitsForAStalledEngine) {
  HotkeyFixture f;
  const std::size_t n = kHotkeyQueueCapacity + 100;
  for (std::size_t i = 0; i < n; ++i) f.source->push(RawKeyEvent{kKeyA, i % 2 == 0});
  // No frame runs meanwhile: the listener keeps going and drops the excess.
  ASSERT_TRUE(eventually([&] { return f.source->idle(); }));
  auto& manager = f.app.world().resource<HotkeysManager>();
  EXPECT_EQ(manager.dropped->load(), 100u);
  f.frame();
  EXPECT_EQ(manager.dropped_reported, 100u);
  EXPECT_EQ(f.press({RawKeyEvent{kKeyA, false}, RawKeyEvent{kSuperLeft, true}, RawKeyEvent{kKeyE, true}}), kBack);
}

TEST(Hotkeys, AHookThatCannotBeInstalledIsPrintedAndLeavesNoHotkeys) {
  testing::WorkspaceFixture f;
  f.app.insert_resource(kx::storage_manager::create_persistent("global_keybindings", kx::tarvel::data::GlobalHotKeys{}));
  f.app.add_plugins(HotkeyPlugin{[](ie::HookCallback, std::span<const ie::HookKind>, std::stop_token) {
    return tl::expected<void, ie::HookError>(tl::unexpect, ie::HookError{ie::HookError::Kind::KeyHookError, 6});
  }});
  ::testing::internal::CaptureStdout();
  f.frame();
  // The listener thread prints and ends; the world keeps running.
  f.app.world().remove_resource<HotkeyListener>();  // joins it
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error in listening KeyHookError(6)\n");
  f.frame();
  EXPECT_TRUE(f.app.world().contains_resource<HotkeysManager>());
}

TEST(HotKeySystem, CarriesOutTheFourActions) {
  HotkeyFixture f;
  f.connect_glasses();
  auto fire = [&](HotKeyAction a) {
    f.app.world().write_message(HotKeyEvent{a});
    ::testing::internal::CaptureStdout();
    f.frame();
    return ::testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(fire(HotKeyAction::BackToZiVivaz), "Hotkey: Back to ZI vivaz\n");
  EXPECT_EQ(f.take<FocusPrimaryWindow>().size(), 1u);
  EXPECT_EQ(fire(HotKeyAction::BringAppToCurrentDisplay), "Hotkey: Bring app to current display\n");
  EXPECT_EQ(f.take<kx::ipc::ClientMessage>(),
            std::vector<kx::ipc::ClientMessage>{kx::ipc::client_message::BringAppToCurrentDisplay{}});
  EXPECT_EQ(fire(HotKeyAction::Recenter), "Hotkey: Recenter\n");
  EXPECT_TRUE(f.take<FocusPrimaryWindow>().empty());

  EXPECT_NE(fire(HotKeyAction::TogglePause3dof).find("Hotkey: Toggle 3DOF tracking\n"), std::string::npos);
  EXPECT_TRUE(f.app.world().resource<GlassStateValue>().get().pause_3dof);
  auto saved = kx::storage_manager::create_persistent("glasses_state_test", kx::tarvel::data::GlassState{});
  EXPECT_TRUE(saved.get().pause_3dof);
  fire(HotKeyAction::TogglePause3dof);
  EXPECT_FALSE(f.app.world().resource<GlassStateValue>().get().pause_3dof);

  // Without glasses only the line.
  f.app.world().remove_resource<GlassStateValue>();
  EXPECT_EQ(fire(HotKeyAction::TogglePause3dof), "Hotkey: Toggle 3DOF tracking\n");
}

TEST(KeyCombinationText, JoinsTheKeyNames) {
  const std::vector<BindableKey> keys = {KeyCode::SuperLeft, KeyCode::KeyE};
  EXPECT_EQ(format_key_combination(keys), "SuperLeft + KeyE");
  EXPECT_EQ(format_key_combination({}), "");
  EXPECT_EQ(format_recording_combination({}), "Press keys...");
  EXPECT_EQ(format_recording_combination({KeyCode::ShiftLeft}), "ShiftLeft");
  EXPECT_EQ(format_key_combination({BindableKey::unidentified(kx::input_events::native_key_id::Xkb{300}), KeyCode::KeyA}),
            "Unidentified(Xkb(300)) + KeyA");
}

}  // namespace
}  // namespace tarvel::plugins
