// "Play mode controls": the editor page and its key and mouse sheets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include "webxr_browser/ui/webxr_bindings_editor.hpp"

namespace kx::webxr {
namespace {

QKeyEvent key(int k, quint32 nativeSym = 0) {
  return QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier, 0, nativeSym, 0);
}

TEST(KeyListSheet, AddsKeysWithItsRules) {
  WebxrKeyListEditorSheet sheet("Forward (W)", {"KeyW"});
  struct Step {
    int key;
    const char* error;
    QStringList keys;
  };
  const Step steps[] = {
      {Qt::Key_1, "Unsupported key", {"KeyW"}},
      {Qt::Key_W, "Already assigned", {"KeyW"}},
      {Qt::Key_Up, "", {"KeyW", "ArrowUp"}},
      {Qt::Key_Escape, "", {"KeyW", "ArrowUp"}},  // consumed, nothing else
      {Qt::Key_Space, "", {"KeyW", "ArrowUp", "Space"}},
      {Qt::Key_Q, "Max 3 keys", {"KeyW", "ArrowUp", "Space"}},
  };
  for (const auto& s : steps) {
    auto e = key(s.key);
    EXPECT_TRUE(sheet._onKey(e));
    EXPECT_EQ(sheet.keyErrorText(), QString(s.error)) << s.key;
    EXPECT_EQ(sheet.keys(), s.keys) << s.key;
  }
  sheet.removeKey("ArrowUp");
  EXPECT_EQ(sheet.keys(), (QStringList{"KeyW", "Space"}));
  // Keys typed into the capture area land there too.
  sheet.show();
  QTest::keyClick(sheet.captureArea(), Qt::Key_Tab);
  EXPECT_EQ(sheet.keys(), (QStringList{"KeyW", "Space", "Tab"}));
}

TEST(MouseSheet, AssignsUpToTwoButtons) {
  WebxrMouseButtonListEditorSheet sheet("Trigger — mouse", {0});
  sheet._toggleButton(2);
  sheet._toggleButton(1);  // a third: ignored
  EXPECT_EQ(sheet.buttons(), (std::vector<int>{0, 2}));
  EXPECT_TRUE(sheet.chip(2)->isChecked());
  EXPECT_FALSE(sheet.chip(1)->isChecked());
  sheet._toggleButton(0);
  EXPECT_EQ(sheet.buttons(), (std::vector<int>{2}));
}

TEST(BindingsEditor, SheetsEditTheWorkingCopyAndSaveReturnsIt) {
  std::optional<WebxrPlayModeBindings> saved;
  WebxrBindingsEditorPage page(WebxrPlayModeBindings::defaults(),
                               [&](const WebxrPlayModeBindings& b) { saved = b; });
  EXPECT_EQ(page.rowText("Forward (W)"), "W, ↑");
  EXPECT_EQ(page.rowText("Squeeze / grip — mouse"), "Right click");
  EXPECT_EQ(page.rowText("Squeeze / grip — keyboard"), "");  // no keyboard row for squeeze
  EXPECT_EQ(page.rowText("Thumbrest — mouse"), "—");

  page.tapRow("Trigger — keyboard");
  auto* sheet = page.findChild<WebxrKeyListEditorSheet*>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->windowTitle(), "Trigger — keyboard");
  auto e = key(Qt::Key_E);
  sheet->_onKey(e);
  sheet->accept();
  EXPECT_EQ(page.rowText("Trigger — keyboard"), "Space, E");
  EXPECT_EQ(page.workingCopy().triggerKeys, (QStringList{"Space", "KeyE"}));

  // A sheet closed without Done changes nothing.
  page.tapRow("Forward (W)");
  QApplication::processEvents();
  auto sheets = page.findChildren<WebxrKeyListEditorSheet*>();
  auto* forward = sheets.back();
  auto f = key(Qt::Key_F);
  forward->_onKey(f);
  forward->reject();
  EXPECT_EQ(page.workingCopy().forwardKeys, (QStringList{"KeyW", "ArrowUp"}));

  page._save();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->triggerKeys, (QStringList{"Space", "KeyE"}));
}

TEST(BindingsEditor, ResetWithoutSaveKeepsTheOldBindings) {
  WebxrPlayModeBindings custom;
  custom.forwardKeys = {"KeyT"};
  bool saved = false;
  WebxrBindingsEditorPage page(custom, [&](const WebxrPlayModeBindings&) { saved = true; });
  page._resetDefaults();
  EXPECT_EQ(page.workingCopy(), WebxrPlayModeBindings::defaults());
  EXPECT_EQ(page.rowText("Forward (W)"), "W, ↑");
  page.reject();
  EXPECT_FALSE(saved);
}

}  // namespace
}  // namespace kx::webxr
