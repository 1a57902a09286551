// The keyboard capture pad: the renderer's key names, capture and release,
// and what reaches the renderer while keys are held.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "renderer_link.hpp"
#include "workspace_controls/keyboard_move_pad.hpp"
#include "workspace_controls/zivivaz_buttons.hpp"

namespace kx::app {
namespace {

using namespace test;

class FakePointerLock final : public PointerLock {
 public:
  Result<std::function<void()>> start(QWidget*, std::function<void()> onEnd) override {
    ++starts;
    if (refuse) return fail("no lock");
    end = std::move(onEnd);
    locked = true;
    return std::function<void()>([this] { locked = false; });
  }
  Status showPointer() override {
    ++shown;
    return fail("ignored");
  }
  std::function<void()> end;
  bool locked = false, refuse = false;
  int starts = 0, shown = 0;
};

std::optional<std::string> nameOf(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint32 keysym = 0) {
  QKeyEvent e(QEvent::KeyPress, key, modifiers, 0, keysym, 0);
  return rendererKeyCodeFromLogicalKey(e);
}

TEST(RendererKeyNames, LogicalKeysMapToTheRendererNames) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 keysym;
    const char* name;  // null: none
  };
  const Case cases[] = {
      {Qt::Key_W, Qt::NoModifier, 0, "KeyW"},
      {Qt::Key_A, Qt::ShiftModifier, 0, "KeyA"},  // the letter's key whatever the case
      {Qt::Key_Z, Qt::NoModifier, 0, "KeyZ"},
      {Qt::Key_0, Qt::NoModifier, 0, "Digit0"},
      {Qt::Key_9, Qt::NoModifier, 0, "Digit9"},
      {Qt::Key_7, Qt::KeypadModifier, 0, "Numpad7"},
      {Qt::Key_Plus, Qt::KeypadModifier, 0, "NumpadAdd"},
      {Qt::Key_Enter, Qt::KeypadModifier, 0, "NumpadEnter"},
      {Qt::Key_Return, Qt::NoModifier, 0, "Enter"},
      {Qt::Key_Minus, Qt::NoModifier, 0, "Minus"},
      {Qt::Key_Minus, Qt::KeypadModifier, 0, "NumpadSubtract"},
      {Qt::Key_QuoteLeft, Qt::NoModifier, 0, "Backquote"},
      {Qt::Key_QuoteDbl, Qt::ShiftModifier, 0, "Quote"},
      {Qt::Key_Apostrophe, Qt::NoModifier, 0, nullptr},
      {Qt::Key_Escape, Qt::NoModifier, 0, nullptr},
      {Qt::Key_VolumeUp, Qt::NoModifier, 0, nullptr},
      {Qt::Key_Space, Qt::NoModifier, 0, "Space"},
      {Qt::Key_Menu, Qt::NoModifier, 0, "ContextMenu"},
      {Qt::Key_PageDown, Qt::NoModifier, 0, "PageDown"},
      {Qt::Key_Left, Qt::NoModifier, 0, "ArrowLeft"},
      {Qt::Key_F12, Qt::NoModifier, 0, "F12"},
      {Qt::Key_F13, Qt::NoModifier, 0, nullptr},
      {Qt::Key_Shift, Qt::ShiftModifier, 0xffe1, "ShiftLeft"},
      {Qt::Key_Shift, Qt::ShiftModifier, 0xffe2, "ShiftRight"},
      {Qt::Key_Control, Qt::ControlModifier, 0xffe4, "ControlRight"},
      {Qt::Key_Alt, Qt::AltModifier, 0, "AltLeft"},
      {Qt::Key_Super_R, Qt::NoModifier, 0xffec, "SuperRight"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : QKeySequence(c.key).toString().toStdString());
    auto name = nameOf(c.key, c.modifiers, c.keysym);
    if (c.name) {
      EXPECT_EQ(name.value_or("(none)"), c.name);
    } else {
      EXPECT_FALSE(name) << *name;
    }
  }
}

class CapturePad : public ::testing::Test {
 public:
  void SetUp() override {
    window.resize(300, 300);
    auto* focus = new QLineEdit(&window);  // where the keys would go otherwise
    focus->setObjectName("focus");
    pad = new ZiVivazKeyboardMovePad(
        true, [this](const std::string& k, bool down) { keys.push_back(QString::fromStdString(k) + (down ? "+" : "-")); },
        [this] { ++released; }, &lock, &window);
    pad->move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    focus->setFocus();
    target = focus;
  }
  void click() { QTest::mousePress(pad, Qt::LeftButton, {}, pad->rect().center()); }
  void press(int key, Qt::KeyboardModifiers m = Qt::NoModifier, bool repeat = false) {
    QKeyEvent e(QEvent::KeyPress, key, m, QString(), repeat);
    QApplication::sendEvent(target, &e);
  }
  void release(int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyRelease, key, m);
    QApplication::sendEvent(target, &e);
  }

  QWidget window;
  QWidget* target = nullptr;
  FakePointerLock lock;
  ZiVivazKeyboardMovePad* pad = nullptr;
  QStringList keys;
  int released = 0;
};

TEST_F(CapturePad, HoldingWThenEscapeReleasesWAndEndsTheCapture) {
  EXPECT_EQ(pad->labelText(), "Capture");
  EXPECT_EQ(pad->toolTip(), "Capture keyboard to control ZiVivaz");
  click();
  ASSERT_TRUE(pad->isActive());
  EXPECT_TRUE(lock.locked);
  EXPECT_EQ(pad->labelText(), "Esc");
  EXPECT_EQ(pad->toolTip(), QString::fromUtf8("Keyboard capture active \u2014 Esc to release"));
  click();  // a click on the active pad does nothing
  EXPECT_EQ(lock.starts, 1);

  press(Qt::Key_W);
  press(Qt::Key_W, Qt::NoModifier, true);  // auto-repeat sends nothing
  press(Qt::Key_Escape);
  EXPECT_EQ(keys, (QStringList{"KeyW+", "KeyW-"}));
  EXPECT_FALSE(pad->isActive());
  EXPECT_FALSE(lock.locked);
  EXPECT_EQ(lock.shown, 1);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(pad->labelText(), "Capture");

  // Released: keys reach the application again, nothing is sent.
  QTest::keyClick(target, Qt::Key_X);
  EXPECT_EQ(static_cast<QLineEdit*>(target)->text(), "x");
  EXPECT_EQ(keys.size(), 2);
}

TEST_F(CapturePad, ShiftAndLetterEachSentOnceAndUnknownKeysSwallowed) {
  click();
  press(Qt::Key_Shift, Qt::ShiftModifier);
  press(Qt::Key_A, Qt::ShiftModifier);
  press(Qt::Key_Apostrophe);  // no name: swallowed
  release(Qt::Key_Apostrophe);
  release(Qt::Key_A, Qt::ShiftModifier);
  release(Qt::Key_Shift);
  release(Qt::Key_D);  // never pressed while capturing
  EXPECT_EQ(keys, (QStringList{"ShiftLeft+", "KeyA+", "KeyA-", "ShiftLeft-"}));

  // The 1 key pressed alone and released under Shift (as "!") is released
  // as what it was pressed as.
  keys.clear();
  QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, 10, 0x31, 0, "1");
  QApplication::sendEvent(target, &one);
  QKeyEvent bang(QEvent::KeyRelease, Qt::Key_Exclam, Qt::ShiftModifier, 10, 0x21, 0, "!");
  QApplication::sendEvent(target, &bang);
  EXPECT_EQ(keys, (QStringList{"Digit1+", "Digit1-"}));
  // None of it reached the focused field.
  EXPECT_TRUE(static_cast<QLineEdit*>(target)->text().isEmpty());
}

TEST_F(CapturePad, EveryOtherEndReleasesTheHeldKeys) {
  struct Case {
    const char* cause;
    std::function<void(CapturePad&)> end;
  };
  const Case cases[] = {
      {"pointer lock ended", [](CapturePad& t) { t.lock.end(); }},
      {"disabled", [](CapturePad& t) { t.pad->setCaptureEnabled(false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    keys.clear();
    pad->setCaptureEnabled(true);
    click();
    ASSERT_TRUE(pad->isActive());
    press(Qt::Key_S);
    press(Qt::Key_E);
    c.end(*this);
    EXPECT_FALSE(pad->isActive());
    EXPECT_EQ(keys, (QStringList{"KeyS+", "KeyE+", "KeyE-", "KeyS-"}));
  }
  // Disabled, or refused a pointer lock: a click captures nothing.
  click();
  EXPECT_FALSE(pad->isActive());
  pad->setCaptureEnabled(true);
  lock.refuse = true;
  click();
  EXPECT_FALSE(pad->isActive());
  press(Qt::Key_W);
  EXPECT_EQ(keys.size(), 4);
  // Disposal while capturing releases too.
  lock.refuse = false;
  click();
  press(Qt::Key_Q);
  delete pad;
  EXPECT_EQ(keys.mid(4), (QStringList{"KeyQ+", "KeyQ-"}));
  EXPECT_FALSE(lock.locked);
}

TEST_F(CapturePad, HelpDialog) {
  QTest::mouseClick(pad->helpButton(), Qt::LeftButton);
  QDialog* help = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "Keyboard capture") help = d;
    return help != nullptr;
  }));
  EXPECT_TRUE(help->findChild<QLabel*>("helpText")->text().startsWith(
      "Click Capture to send keyboard input to ZiVivaz\n\nWhile active:\n"));
  EXPECT_FALSE(pad->isActive());  // the help button does not capture
  ASSERT_TRUE(clickButton(help, "OK"));
}

TEST(KeyboardCaptureLink, KeysReachTheRendererAndAreReleasedOnDisconnect) {
  ScreenHarness s;
  ASSERT_TRUE(s.start());
  RendererLink renderer(s);
  ASSERT_TRUE(renderer.connect());
  FakePointerLock lock;
  ZiVivazButtons::Params params;
  params.pointerLock = &lock;
  auto* panel = s.show(new ZiVivazButtons(*s.context, params));
  auto* pad = panel->keyboardPad();
  ASSERT_TRUE(pad);
  const int from = static_cast<int>(renderer.lines().size());
  QTest::mousePress(pad, Qt::LeftButton, {}, pad->rect().center());
  ASSERT_TRUE(pad->isActive());
  QTest::keyPress(panel, Qt::Key_W);
  QTest::keyPress(panel, Qt::Key_D);
  QTest::keyRelease(panel, Qt::Key_W);
  EXPECT_EQ(renderer.waitForNew(from, 3), (QStringList{R"({"KeyboardInput":["KeyW",true]})",
                                                         R"({"KeyboardInput":["KeyD",true]})",
                                                         R"({"KeyboardInput":["KeyW",false]})"}));
  // The renderer goes: the pad goes with the live controls, D is released
  // without a send, and the pointer is free again.
  s.h.services->ziVivaz.isConnected.set(false);
  EXPECT_FALSE(panel->keyboardPad());
  EXPECT_FALSE(lock.locked);
  EXPECT_EQ(renderer.lines().size(), from + 3);
  s.window.reset();  // the screens go before the services
  s.h.shutDown();
}

}  // namespace
}  // namespace kx::app
