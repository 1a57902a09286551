// The page bridge in real pages: the announcement and its answers, tabs in
// the background, malformed and foreign messages, and head-pose forwarding.
#include <QKeyEvent>

#include "browser_fixture.hpp"
#include "webxr_browser/ui/webxr_bindings_editor.hpp"

namespace kx::webxr::testing {
namespace {

const QStringList kReadyAnswer{"bridgeconnected", "playmodequery", "keybindings", "fov", "stereo", "passthrough"};

class PageBridge : public BrowserFixture {};

TEST_F(PageBridge, ReadyGetsTheAnswersInOrder) {
  waitForBridge();
  QStringList types;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (types = receivedTypes()).size() >= kReadyAnswer.size(); }, 20000));
  // Every "ready" (the page announces itself again when its load stops) is
  // answered with the same sequence.
  ASSERT_EQ(types.size() % kReadyAnswer.size(), 0) << types.join(",").toStdString();
  for (int i = 0; i < types.size(); ++i) EXPECT_EQ(types[i], kReadyAnswer[i % kReadyAnswer.size()]) << i;
  EXPECT_EQ(eval("raw[3]").toString(), R"({"type":"fov","degrees":90.0})");
  EXPECT_EQ(eval("raw[5]").toString(), R"({"type":"passthrough","enabled":false,"fov":90.0})");
  EXPECT_EQ(eval("received[2].bindings.buttons.squeeze.keyboard.length").toInt(), 0);

  // A second announcement repeats all of it.
  const int before = types.size();
  eval("__KelmoWebXRAnnounceReady()");
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes().size() == before + kReadyAnswer.size(); }, 20000));
  EXPECT_EQ(receivedTypes().mid(before), kReadyAnswer);
}

TEST_F(PageBridge, BackgroundTabOnlyGetsBridgeConnected) {
  waitForBridge("0");
  browser->_addTab(server.url("/other"));
  ASSERT_EQ(browser->activeTabId(), "1");
  waitForBridge("1");
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes("0").size() % kReadyAnswer.size() == 0; }, 20000));
  const int before = receivedTypes("0").size();
  eval("__KelmoWebXRAnnounceReady()", "0");
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes("0").size() > before; }, 20000));
  QTest::qWait(300);  // nothing else may follow
  EXPECT_EQ(receivedTypes("0").mid(before), QStringList{"bridgeconnected"});
  // Settings changes reach only the active page.
  const int active = receivedTypes("1").size();
  browser->_onStereoChanged(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes("1").size() == active + 3; }, 20000));
  EXPECT_EQ(receivedTypes("1").mid(active), (QStringList{"fov", "stereo", "passthrough"}));
  EXPECT_EQ(receivedTypes("0").size(), before + 1);
}

TEST_F(PageBridge, MalformedForeignAndUngesturedMessagesChangeNothing) {
  server.route("/frame", R"(<script>
    try { parent.KelmoXRBridge.postMessage('{"type":"playmodestate","active":true}'); } catch (e) {}
    if (window.KelmoXRBridge) KelmoXRBridge.postMessage('{"type":"playmodestate","active":true}');
    window.hasTransport = typeof qt !== 'undefined';
  </script>)");
  const QString frame = QString(R"(<iframe src="%1"></iframe>)").arg(server.url("/frame").replace("127.0.0.1", "localhost"));
  server.route("/", testPage(frame));
  browser->_navigateToUrl(server.url("/"));
  waitForBridge();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests("/frame") > 0; }, 20000));
  eval(R"(
    KelmoXRBridge.postMessage('[1]');
    KelmoXRBridge.postMessage('5');
    KelmoXRBridge.postMessage('{broken');
    KelmoXRBridge.postMessage('{"type": 5, "active": true}');
    KelmoXRBridge.postMessage({type: 'playmodestate', active: true});
    KelmoXRBridge.postMessage('{"type":"playmodestate","active":"true"}');
    KelmoXRBridge.postMessage('{"type":"sessionstart"}');
    KelmoXRBridge.postMessage('{"type":"immersivepresentationstart"}');
    0)");
  QTest::qWait(500);
  EXPECT_FALSE(browser->playModeActive());
  EXPECT_FALSE(browser->sessionActive());  // no user gesture in the page
  EXPECT_FALSE(browser->glassesTrackingRequested());
  EXPECT_EQ(glasses.starts, 0);
  // The channel itself works: a well-formed message has its effect.
  eval(R"(KelmoXRBridge.postMessage('{"type":"playmodestate","active":true,"pending":false}'); 0)");
  EXPECT_TRUE(QTest::qWaitFor([&] { return browser->playModeActive(); }, 20000));
}

TEST_F(PageBridge, SessionPosesAreForwardedEveryTickAndStopWithTheSession) {
  waitForBridge();
  enterSession();
  EXPECT_EQ(glasses.starts, 1);
  EXPECT_TRUE(browser->bridgeForwarding());
  ASSERT_TRUE(glasses.onPose);
  glasses.onPose(WebxrHeadPose{0, -0.70711, 0, 0.70711, 0.1, 0.2, 0.3, true, -90, 0, 0});
  advance(std::chrono::milliseconds(14));
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes().contains("imu"); }, 20000));
  EXPECT_EQ(eval("raw.filter(function (m) { return JSON.parse(m).type === 'imu'; })[0]").toString(),
            R"({"type":"imu","x":0.0,"y":-0.70711,"z":0.0,"w":0.70711,"px":0.1,"py":0.2,"pz":0.3,"hasPosition":true})");
  // The page frame loop sees the pose.
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("window.lastPose && window.lastPose[1] < -0.7").toBool(); }, 20000));
  // Same pose again on each tick.
  const int imus = eval("received.filter(function (m) { return m.type === 'imu'; }).length").toInt();
  advance(std::chrono::milliseconds(28));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return eval("received.filter(function (m) { return m.type === 'imu'; }).length").toInt() >= imus + 2; },
      20000));

  eval("xrSession.end(); 0");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->sessionActive(); }, 20000));
  EXPECT_FALSE(browser->bridgeForwarding());
  EXPECT_TRUE(browser->glassesIdleShutdownPending());
  // The page left its full screen and the window its presentation.
  EXPECT_GE(presentation.exits, 1);
  EXPECT_FALSE(browser->pageFullscreen());
}

TEST_F(PageBridge, SavedBindingsAreStoredAndSentToThePage) {
  waitForBridge();
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes().size() >= kReadyAnswer.size(); }, 20000));
  QTest::qWait(300);
  const int before = receivedTypes().size();
  browser->_openBindingsEditor();
  auto* editor = browser->findChild<WebxrBindingsEditorPage*>();
  ASSERT_TRUE(editor);
  editor->tapRow("Trigger — keyboard");
  auto* sheet = editor->findChild<WebxrKeyListEditorSheet*>();
  ASSERT_TRUE(sheet);
  QKeyEvent e(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier);
  sheet->_onKey(e);
  sheet->accept();
  editor->_save();
  EXPECT_EQ(storage->getPlayModeBindings().triggerKeys, (QStringList{"Space", "KeyE"}));
  EXPECT_EQ(browser->bindings().triggerKeys, (QStringList{"Space", "KeyE"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes().mid(before).contains("keybindings"); }, 20000));
  EXPECT_EQ(eval("JSON.stringify(received[received.length - 1].bindings.buttons.trigger.keyboard)").toString(),
            R"(["Space","KeyE"])");
}

TEST_F(PageBridge, SessionStartBeforeReadyStartsTrackingWithoutPoses) {
  waitForBridge();
  clickPage(QPoint(100, 150));  // a gesture in the page
  WebxrTab& tab = browser->_activeTab();
  tab.bridgeReady = false;
  tab.replyChannel.reset();
  browser->_addTab();
  browser->_selectTab("0");
  ASSERT_FALSE(browser->bridgeReady());
  json::Value start = json::Value::object();
  start.set("type", "sessionstart");
  browser->_handleBridgeMessage("0", start, nullptr);
  EXPECT_TRUE(browser->sessionActive());
  EXPECT_TRUE(browser->glassesTrackingRequested());
  EXPECT_TRUE(browser->bridgeForwarding());
  glasses.onPose(WebxrHeadPose{});
  const int before = receivedTypes("0").size();
  advance(std::chrono::milliseconds(42));
  QTest::qWait(200);
  EXPECT_EQ(receivedTypes("0").size(), before);
}

}  // namespace
}  // namespace kx::webxr::testing
