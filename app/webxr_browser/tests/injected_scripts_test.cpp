// The gyro scripts in a real page: the glasses' orientation as
// deviceorientation events (also in a cross-origin frame) and as the view
// of a 360° YouTube player.
#include "browser_fixture.hpp"

namespace kx::webxr::testing {
namespace {

class InjectedScripts : public BrowserFixture {};

TEST_F(InjectedScripts, GyroModeDrivesDeviceOrientationAndThe360Player) {
  server.route("/frame", R"(<script>
    parent.postMessage({frameReady: true}, '*');
    addEventListener('deviceorientation', function (e) {
      if (e.alpha === null) return;  // the engine's own event without a sensor
      parent.postMessage({frameOrientation: [e.alpha, e.beta, e.gamma]}, '*');
    });
  </script>)");
  const QString frame = QString(R"(<iframe src="%1"></iframe>
    <div id="movie_player"></div>
    <script>
      window.orientation_ = [];
      window.frameOrientation = null;
      addEventListener('deviceorientation', function (e) { if (e.alpha !== null) orientation_.push([e.alpha, e.beta, e.gamma]); });
      addEventListener('message', function (e) {
        if (e.data && e.data.frameOrientation) frameOrientation = e.data.frameOrientation;
        if (e.data && e.data.frameReady) window.frameReady = true;
      });
      document.getElementById('movie_player').setSphericalProperties = function (p) { window.spherical = p; };
    </script>)")
                            .arg(server.url("/frame").replace("127.0.0.1", "localhost"));
  server.route("/", testPage(frame));
  browser->_navigateToUrl(server.url("/"));
  waitForBridge();
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("window.frameReady === true").toBool(); }, 20000));

  // Off: poses reach nobody.
  browser->_toggleDeviceOrientation();
  ASSERT_TRUE(browser->deviceOrientationActive());
  glasses.onPose(WebxrHeadPose{0, 0.258819, 0, 0.965926, 0, 0, 0, false, 30, 10, 5});
  advance(std::chrono::milliseconds(14));
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("orientation_.length").toInt() > 0; }, 20000));
  EXPECT_EQ(eval("JSON.stringify(orientation_[0])").toString(), "[30,100,-5]");
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("!!window.spherical").toBool(); }, 20000));
  EXPECT_EQ(eval("JSON.stringify([spherical.yaw, spherical.pitch, spherical.roll])").toString(), "[330,10,5]");
  EXPECT_TRUE(QTest::qWaitFor([&] { return eval("JSON.stringify(frameOrientation)").toString() == "[30,100,-5]"; },
                              20000));
  EXPECT_EQ(eval("raw.filter(function (m) { return JSON.parse(m).type === 'orientation'; })[1]").toString(),
            R"({"type":"orientation","x":0.0,"y":0.258819,"z":0.0,"w":0.965926,"yaw":30.0,"pitch":10.0,"roll":5.0})");

  // Off again: the page is told and no more events come.
  browser->_toggleDeviceOrientation();
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("received[received.length - 1].active === false").toBool(); }, 20000));
  const int count = eval("orientation_.length").toInt();
  glasses.onPose(WebxrHeadPose{});
  advance(std::chrono::milliseconds(50));
  QTest::qWait(200);
  EXPECT_EQ(eval("orientation_.length").toInt(), count);
}

TEST_F(InjectedScripts, SessionNeedsAGestureAndSettingsShapeTheViews) {
  waitForBridge();
  // Without a user gesture the emulation refuses an immersive session.
  eval("navigator.xr.requestSession('immersive-vr').then(function () { window.noGesture = 'started'; }, "
       "function (e) { window.noGesture = e.name; }); 0");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !eval("window.noGesture || ''").toString().isEmpty(); }, 20000));
  EXPECT_EQ(eval("window.noGesture").toString(), "SecurityError");
  EXPECT_EQ(eval("navigator.xr.isSessionSupported('immersive-vr').then(function (v) { window.supported = v; }); 0"),
            QVariant(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("window.supported === true").toBool(); }, 20000));

  browser->_onStereoChanged(true);
  browser->_onFovChanged(60);
  enterSession();
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("window.viewCount").toInt() == 2; }, 20000));
  browser->_onStereoChanged(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("window.viewCount").toInt() == 1; }, 20000));
}

}  // namespace
}  // namespace kx::webxr::testing
