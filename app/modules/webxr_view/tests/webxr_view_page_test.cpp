// The WebXR screen end to end: datagrams sent to its loopback port move the
// head pose that a page's WebXR session sees in its frame loop, and the
// host's play-mode mouse buttons reach the session as controller input.
#include <gtest/gtest.h>

#include <QTest>
#include <QUdpSocket>
#include <QVariantMap>

#include <bit>

#include "fake_services.hpp"
#include "pose_datagrams.hpp"
#include "webxr_browser/webxr_web_view.hpp"
#include "webxr_testing/http_test_server.hpp"
#include "webxr_view/webxr_view.hpp"

namespace kx::webxr_view {
namespace {

const char* const kPage = R"(<!doctype html><html><body style="margin:0">
<button id="enter" style="position:absolute;left:0;top:0;width:200px;height:100px">Enter VR</button>
<canvas id="c" width="32" height="32" style="position:absolute;top:120px"></canvas>
<script>
window.selects = 0;
document.getElementById('enter').addEventListener('click', async function () {
  const session = await navigator.xr.requestSession('immersive-vr');
  session.addEventListener('select', function () { window.selects++; });
  const gl = document.getElementById('c').getContext('webgl', {xrCompatible: true});
  session.updateRenderState({baseLayer: new XRWebGLLayer(session, gl)});
  const space = await session.requestReferenceSpace('local-floor');
  const onFrame = function (t, frame) {
    const o = frame.getViewerPose(space).transform.orientation;
    window.lastPose = [o.x, o.y, o.z, o.w];
    session.requestAnimationFrame(onFrame);
  };
  session.requestAnimationFrame(onFrame);
});
</script></body></html>)";

using testing::freeUdpPort;
using testing::yawDatagram;
TEST(WebXRViewPage, DatagramsMoveTheSessionsHeadPoseAndHostButtonsReachIt) {
  webxr::testing::HttpTestServer server;
  ASSERT_TRUE(server.start());
  server.route("/", kPage);
  testing::FakeViewServices services;
  webxr::testing::FakePointerLock pointerLock;
  webxr::testing::FakeUrlLauncher launcher;
  webxr::testing::FakePresentationHost presentation;
  WebXRViewOptions options;
  options.udpPort = freeUdpPort();
  options.pointerLock = &pointerLock;
  options.urlLauncher = &launcher;
  options.presentationHost = &presentation;
  options.homePageUrl = server.url("/");
  bridge::ArDevice device;
  device.name = "XREAL Air";
  WebXRView view(services, device, options);
  view.resize(900, 600);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  auto& browser = view.browser();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.tabs().empty() && browser.tabs()[0].bridgeReady; }, 30000));

  auto* web = browser.webViewOf("0");
  QTest::mouseClick(web->focusProxy() ? web->focusProxy() : web, Qt::LeftButton, Qt::NoModifier, QPoint(100, 50));
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser.sessionActive(); }, 20000));
  ASSERT_EQ(services.starts.size(), 1u);
  EXPECT_EQ(services.starts[0].args.last(), QString::number(options.udpPort));

  auto eval = [&](const QString& script) {
    bool done = false;
    QVariant result;
    web->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& v) {
      result = v;
      done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 20000)) ADD_FAILURE() << "no answer to " << script.toStdString();
    return result;
  };
  QUdpSocket renderer;
  auto seesYaw = [&](double yaw, const char* check) {
    return QTest::qWaitFor(
        [&] {
          renderer.writeDatagram(yawDatagram(yaw), QHostAddress::LocalHost, options.udpPort);
          return eval(check).toBool();
        },
        20000);
  };
  EXPECT_TRUE(seesYaw(90, "!!window.lastPose && Math.abs(lastPose[1] + 0.70711) < 1e-3"));
  EXPECT_TRUE(view.link().poseReceived());
  EXPECT_TRUE(browser.showsActiveDot());
  EXPECT_TRUE(seesYaw(0, "Math.abs(lastPose[1]) < 1e-3 && Math.abs(lastPose[3] - 1) < 1e-3"));

  // The immersive presentation locked play mode: the host's buttons count.
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser.playModeActive() && services.channel.hooked(); }, 20000));
  services.channel.send(QVariantMap{{"type", "button"}, {"button", 0}, {"pressed", true}});
  services.channel.send(QVariantMap{{"type", "button"}, {"button", 0}, {"pressed", false}});
  EXPECT_TRUE(QTest::qWaitFor([&] { return eval("window.selects").toInt() == 1; }, 20000));
}

}  // namespace
}  // namespace kx::webxr_view
