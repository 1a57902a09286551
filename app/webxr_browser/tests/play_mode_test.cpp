// Play mode in a real page: the lock sequence, keys, pointer, host mouse
// buttons and wheel reaching the page's emulated controller, and Escape.
#include <QKeyEvent>
#include <QVariantMap>

#include <QLineEdit>

#include "browser_fixture.hpp"
#include "webxr_browser/ui/webxr_browser_widgets.hpp"

namespace kx::webxr::testing {
namespace {

class PlayMode : public BrowserFixture {
 protected:
  QStringList typesSince(int from) { return receivedTypes().mid(from); }
};

TEST_F(PlayMode, LockForwardsKeysPointerAndHostButtonsToThePage) {
  waitForBridge();
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes().size() >= 6; }, 20000));
  const int before = receivedTypes().size();
  // Entering the session presents it immersively, which locks play mode.
  enterSession();
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->playModeActive(); }, 20000));
  EXPECT_TRUE(browser->pointerLocked());
  EXPECT_TRUE(channel.hooked());  // the host's mouse hook runs while captured
  ASSERT_TRUE(QTest::qWaitFor([&] { return typesSince(before).size() >= 6; }, 20000));
  const QStringList lock{"inputreset", "keybindings", "playmode", "playmode", "playmodequery"};
  const QStringList got = typesSince(before);
  EXPECT_EQ(got.mid(got.indexOf("inputreset"), 5), lock) << got.join(",").toStdString();
  // The page confirms the lock.
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("window.xrSession && true").toBool() && browser->playModeActive(); }, 20000));
  EXPECT_FALSE(browser->_webController()->contextMenuEnabled());

  // A bound key: one press and one release; its repeats are not sent.
  WebxrWebView* view = browser->webViewOf("0");
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  const int keysBefore = receivedTypes().size();
  QTest::keyPress(target, Qt::Key_X);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QString("x"), true);
  QApplication::sendEvent(target, &repeat);
  QTest::keyRelease(target, Qt::Key_X);
  QTest::keyClick(target, Qt::Key_1);  // not bound: the page gets it as usual
  ASSERT_TRUE(QTest::qWaitFor([&] { return typesSince(keysBefore).count("key") >= 2; }, 20000));
  QTest::qWait(200);
  EXPECT_EQ(eval("JSON.stringify(received.filter(function (m) { return m.type === 'key'; }))").toString(),
            R"([{"type":"key","code":"KeyX","pressed":true},{"type":"key","code":"KeyX","pressed":false}])");

  // Pointer movement moves the emulated controller; (0, 0) sends nothing.
  const double x0 = eval("window.controller").toDouble();
  pointerLock.move(0, 0);
  pointerLock.move(100, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("window.controller").toDouble() > x0 + 0.1; }, 20000))
      << x0 << " " << eval("JSON.stringify([window.controller, window.frameCount, raw.filter(function (m) { return m.indexOf('pointer') >= 0 || m.indexOf('playmode') >= 0; })])").toString().toStdString();
  EXPECT_EQ(eval("received.filter(function (m) { return m.type === 'pointer'; }).length").toInt(), 1);

  // The host's left button is the trigger: the page's session sees "select".
  channel.send(QVariantMap{{"type", "button"}, {"button", 0}, {"pressed", true}});
  channel.send(QVariantMap{{"type", "button"}, {"button", 0}, {"pressed", false}});
  channel.send(QVariantMap{{"type", "wheel"}, {"deltaY", 0}});
  channel.send(QVariantMap{{"type", "wheel"}, {"deltaY", -100}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("window.selects").toInt() == 1; }, 20000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes().contains("pointerwheel"); }, 20000));
  EXPECT_EQ(receivedTypes().count("pointerwheel"), 1);

  // Unlock: pointer shown again, hook gone, the page told.
  const int unlockFrom = receivedTypes().size();
  browser->_togglePlayModeLock();
  EXPECT_FALSE(browser->pointerLocked());
  EXPECT_FALSE(channel.hooked());
  EXPECT_GE(pointerLock.showPointerCalls, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return typesSince(unlockFrom).size() >= 2; }, 20000));
  EXPECT_EQ(typesSince(unlockFrom).mid(0, 2), (QStringList{"inputreset", "playmode"}));
  EXPECT_EQ(eval("received[received.length - 1].lock").toBool(), false);
}

TEST_F(PlayMode, LockRetriesOnceWhenThePageReportsNoLock) {
  waitForBridge();
  enterSession();
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->playModeActive(); }, 20000));
  advance(std::chrono::milliseconds(300));  // the automatic lock's retry finds it locked
  browser->_setPlayModeLocked(false);
  browser->_setPlayModeLocked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("received.length").toInt() > 0 && browser->playModeActive(); }, 20000));
  QTest::qWait(200);
  // The page reports neither active nor pending in the meantime.
  json::Value state = json::Value::object();
  state.set("type", "playmodestate");
  browser->_handleBridgeMessage("0", state, browser->_activeTab().replyChannel);
  ASSERT_FALSE(browser->playModeActive());
  const int before = receivedTypes().size();
  advance(std::chrono::milliseconds(250));
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes().mid(before).contains("playmodequery"); }, 20000));
  const QStringList after = receivedTypes().mid(before);
  EXPECT_EQ(after.count("playmode"), 1);
  advance(std::chrono::milliseconds(1000));
  QTest::qWait(200);
  EXPECT_EQ(receivedTypes().mid(before).count("playmode"), 1);
}

TEST_F(PlayMode, EscapeLeavesPlayModeAndTheSession) {
  waitForBridge();
  // Nothing on: Escape is not the browser's.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(browser->_onKeyboardEvent(esc));
  enterSession();
  browser->_setPlayModeLocked(true);
  EXPECT_TRUE(browser->_onKeyboardEvent(esc));
  EXPECT_FALSE(browser->pointerLocked());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->sessionActive(); }, 20000));
  EXPECT_EQ(eval("window.xrSession._ended").toBool(), true);
}

TEST_F(PlayMode, TextFieldOfTheAppKeepsItsKeys) {
  waitForBridge();
  enterSession();
  browser->_setPlayModeLocked(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->playModeActive(); }, 20000));
  browser->toolbar()->address()->setFocus();
  QApplication::setActiveWindow(browser.get());
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->toolbar()->address()->hasFocus(); }, 5000));
  QKeyEvent w(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, "w");
  EXPECT_FALSE(browser->_onKeyboardEvent(w));
}

}  // namespace
}  // namespace kx::webxr::testing
