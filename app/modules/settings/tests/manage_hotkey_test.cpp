// Hotkey management: the cards, the recording dialog, refused duplicates,
// and the desktop's hotkeys released while the screen is open.

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "screen_testing.hpp"
#include "settings/manage_hotkey.hpp"

namespace kx::app {
namespace {

using namespace test;

ChooseHotkeyShortcutDialog* hotkeyDialog() {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<ChooseHotkeyShortcutDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

TEST(HotkeyRecording, KeyPressesBecomeHotkeys) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::optional<qint64> usage;
    std::optional<QStringList> names;
    QStringList caps;
  };
  const Case cases[] = {
      {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, 0x70004, QStringList{"control", "shift"}, {"Ctrl", "Shift", "A"}},
      {Qt::Key_Exclam, Qt::ShiftModifier, 0x7001E, QStringList{"shift"}, {"Shift", "1"}},  // the 1 key
      {Qt::Key_F5, Qt::NoModifier, 0x7003E, std::nullopt, {"F5"}},
      {Qt::Key_Space, Qt::AltModifier | Qt::MetaModifier, 0x7002C, QStringList{"alt", "meta"}, {"Alt", "Meta", "Space"}},
      {Qt::Key_Control, Qt::ControlModifier, std::nullopt, std::nullopt, {}},  // a modifier alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto h = hotKeyFromKeyPress(c.key, c.modifiers);
    ASSERT_EQ(h.has_value(), c.usage.has_value());
    if (!h) continue;
    EXPECT_EQ(h->usageCode, c.usage);
    EXPECT_FALSE(h->keyId);
    EXPECT_EQ(h->modifiers, c.names);
    EXPECT_EQ(h->scope, "system");
    EXPECT_EQ(keyCaps(*h), c.caps);
    // What is recorded reads back from its stored form.
    auto stored = HotKey::fromJson(h->toJson());
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, *h);
  }
  // A logical key as older entries store it.
  EXPECT_EQ(keyCaps(HotKey{"x", 0x61, std::nullopt, QStringList{"alt"}, "system"}), (QStringList{"Alt", "A"}));
}

class Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.start());
    view = s.show(new ManageHotkey(*s.context));
  }
  /// Opens the dialog of `action`.
  ChooseHotkeyShortcutDialog* choose(HotKeyAction action) {
    (void)view->chooseHotkey(action);
    auto* d = hotkeyDialog();
    EXPECT_TRUE(d);
    return d;
  }
  void press(ChooseHotkeyShortcutDialog* d, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(d->recorder(), key, modifiers);
  }
  bool closed() {
    return waitFor([] { return hotkeyDialog() == nullptr; });
  }
  QStringList none() const { return {"----"}; }

  ScreenHarness s;
  ManageHotkey* view = nullptr;
};

TEST_F(Hotkeys, RecordChangeAndRemove) {
  auto& desktop = s.h.desktop.hotkeys;
  EXPECT_TRUE(desktop.registered.empty());  // released while the screen is open
  QStringList labels;
  for (auto a : {HotKeyAction::backToZiVivaz, HotKeyAction::bringAppToCurrentDisplay, HotKeyAction::recenter,
                 HotKeyAction::togglePause3Dof}) {
    EXPECT_EQ(view->capsOf(a), none());
    labels << hotKeyActionLabel(a);
  }
  EXPECT_EQ(labels, (QStringList{"Back to ZI Vivaz", "Bring App To Current Display", "Recenter",
                                 "Turn on/off 3DOF tracking"}));

  // "Ok" without a combination leaves the action without one.
  auto* d = choose(HotKeyAction::recenter);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->showsNone());
  ASSERT_TRUE(clickButton(d, "Ok"));
  ASSERT_TRUE(closed());
  EXPECT_EQ(view->capsOf(HotKeyAction::recenter), none());

  d = choose(HotKeyAction::recenter);
  EXPECT_EQ(dialogButtons(d), (QStringList{"Ok", "Cancel", "Remove"}));
  press(d, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(d->showsNone());
  ASSERT_TRUE(clickButton(d, "Ok"));
  ASSERT_TRUE(closed());
  EXPECT_EQ(view->capsOf(HotKeyAction::recenter), (QStringList{"Ctrl", "Shift", "R"}));
  EXPECT_TRUE(s.h.services->storage.hotKeyJson(HotKeyAction::recenter));

  // "Ok" on the action's own combination is accepted without a message.
  d = choose(HotKeyAction::recenter);
  EXPECT_FALSE(d->showsNone());
  ASSERT_TRUE(clickButton(d, "Ok"));
  ASSERT_TRUE(closed());
  EXPECT_TRUE(s.h.ui.bars.empty());
  EXPECT_EQ(view->capsOf(HotKeyAction::recenter), (QStringList{"Ctrl", "Shift", "R"}));

  // "Cancel" keeps the old one.
  d = choose(HotKeyAction::recenter);
  press(d, Qt::Key_F2, Qt::NoModifier);
  ASSERT_TRUE(clickButton(d, "Cancel"));
  ASSERT_TRUE(closed());
  EXPECT_EQ(view->capsOf(HotKeyAction::recenter), (QStringList{"Ctrl", "Shift", "R"}));

  // "Remove" on an action without a hotkey, then on one with it.
  d = choose(HotKeyAction::togglePause3Dof);
  ASSERT_TRUE(clickButton(d, "Remove"));
  ASSERT_TRUE(closed());
  EXPECT_EQ(view->capsOf(HotKeyAction::togglePause3Dof), none());
  d = choose(HotKeyAction::recenter);
  ASSERT_TRUE(clickButton(d, "Remove"));
  ASSERT_TRUE(closed());
  EXPECT_EQ(view->capsOf(HotKeyAction::recenter), none());
  EXPECT_FALSE(s.h.services->storage.hotKeyJson(HotKeyAction::recenter));
  EXPECT_TRUE(s.h.ui.bars.empty());

  // Closing the screen registers the stored hotkeys again (none are left).
  auto calls = desktop.calls.size();
  view->backButton()->click();
  ASSERT_TRUE(s.settle([&] { return desktop.calls.size() > calls; }));
  EXPECT_EQ(desktop.calls.mid(calls), QStringList{"unregisterAll"});
}

TEST_F(Hotkeys, StoredHotkeysDoNotFireWhileTheScreenIsOpen) {
  auto& desktop = s.h.desktop.hotkeys;
  auto* d = choose(HotKeyAction::recenter);
  press(d, Qt::Key_F7, Qt::ControlModifier);
  ASSERT_TRUE(clickButton(d, "Ok"));
  ASSERT_TRUE(closed());
  const QString name = s.h.services->hotkeys.getHotkey(HotKeyAction::recenter)->debugName();
  EXPECT_FALSE(desktop.press(name));  // not registered while the screen is open

  std::vector<HotKeyAction> fired;
  auto subscription =
      s.h.services->hotkeys.hotKeyActionStream().listen([&](const HotKeyAction& a) { fired.push_back(a); });
  view->backButton()->click();
  ASSERT_TRUE(s.settle([&] { return !desktop.registered.empty(); }));
  EXPECT_TRUE(desktop.press(name));
  ASSERT_TRUE(s.settle([&] { return !fired.empty(); }));
  EXPECT_EQ(fired, std::vector<HotKeyAction>{HotKeyAction::recenter});
}

TEST_F(Hotkeys, ACombinationAnotherActionHoldsIsRefused) {
  auto* d = choose(HotKeyAction::recenter);
  press(d, Qt::Key_F9, Qt::AltModifier);
  ASSERT_TRUE(clickButton(d, "Ok"));
  ASSERT_TRUE(closed());

  d = choose(HotKeyAction::backToZiVivaz);
  press(d, Qt::Key_F9, Qt::AltModifier);
  ASSERT_TRUE(clickButton(d, "Ok"));
  ASSERT_TRUE(closed());
  EXPECT_EQ(s.h.ui.texts("error"), QStringList{"Exception: Hotkey already assigned"});
  EXPECT_EQ(view->capsOf(HotKeyAction::backToZiVivaz), none());
  EXPECT_EQ(view->capsOf(HotKeyAction::recenter), (QStringList{"Alt", "F9"}));
  EXPECT_FALSE(s.h.services->storage.hotKeyJson(HotKeyAction::backToZiVivaz));
}

}  // namespace
}  // namespace kx::app
