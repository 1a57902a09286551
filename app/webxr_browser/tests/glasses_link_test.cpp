// The browser's half of the glasses link on the fake clock: tracking
// requests, the 30 s connection timeout, the 60 s idle shutdown, gyro mode.
#include "browser_fixture.hpp"
#include "webxr_browser/ui/webxr_browser_widgets.hpp"

namespace kx::webxr::testing {
namespace {

using namespace std::chrono_literals;

class BrowserGlasses : public BrowserFixture {};

TEST_F(BrowserGlasses, ConnectionTimeoutReportsOnlyWithoutActiveLink) {
  browser->_requestGlassesTracking();
  EXPECT_EQ(glasses.starts, 1);
  EXPECT_TRUE(browser->glassesConnectionTimerPending());
  advance(29'999ms);
  EXPECT_TRUE(ui.errors.isEmpty());
  advance(1ms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ui.errors.isEmpty(); }, 10000));
  EXPECT_EQ(ui.errors[0],
            "Failed to connect glasses for IMU. Check that your glasses are on and try entering VR again.");
  EXPECT_FALSE(browser->glassesTrackingRequested());
  EXPECT_EQ(glasses.stops, 1);

  // With the renderer link up (active dot) there is no report, pose or not.
  glasses.activeDot = true;
  browser->_requestGlassesTracking();
  advance(31s);
  QTest::qWait(50);
  EXPECT_EQ(ui.errors.size(), 1);
  EXPECT_TRUE(browser->glassesTrackingRequested());
}

TEST_F(BrowserGlasses, FirstPoseEndsTheTimeoutAndRequestsOnlyCancelIdleShutdown) {
  browser->_requestGlassesTracking();
  glasses.onPose(WebxrHeadPose{});
  EXPECT_FALSE(browser->glassesConnectionTimerPending());
  browser->_scheduleGlassesIdleShutdown();
  EXPECT_TRUE(browser->glassesIdleShutdownPending());
  browser->_requestGlassesTracking();  // already requested: cancels the shutdown only
  EXPECT_FALSE(browser->glassesIdleShutdownPending());
  EXPECT_EQ(glasses.starts, 1);
  browser->_scheduleGlassesIdleShutdown();
  advance(59s);
  EXPECT_TRUE(browser->glassesTrackingRequested());
  advance(1s);
  EXPECT_FALSE(browser->glassesTrackingRequested());
  EXPECT_EQ(glasses.stops, 1);
  QTest::qWait(50);
  EXPECT_TRUE(ui.errors.isEmpty());
}

TEST_F(BrowserGlasses, FailedStartIsReportedOnceAndLeavesGyroOff) {
  glasses.failStart = true;
  browser->_toggleDeviceOrientation();
  EXPECT_FALSE(browser->deviceOrientationActive());
  EXPECT_FALSE(browser->glassesTrackingRequested());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ui.errors.size() == 1; }, 10000));
  EXPECT_EQ(ui.errors[0], "Failed to start glasses tracking: port in use");
  EXPECT_EQ(glasses.stops, 0);  // nothing to stop

  glasses.failStart = false;
  browser->_toggleDeviceOrientation();
  EXPECT_TRUE(browser->deviceOrientationActive());
  EXPECT_TRUE(browser->bridgeForwarding());
  EXPECT_FALSE(browser->glassesIdleShutdownPending());
  browser->_toggleDeviceOrientation();
  EXPECT_FALSE(browser->bridgeForwarding());
  EXPECT_TRUE(browser->glassesIdleShutdownPending());
}

TEST_F(BrowserGlasses, BannerAndDotFollowTheCallbacks) {
  browser->_requestGlassesTracking();
  glasses.banner = true;
  glasses.counter.increment();
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->findChild<WebxrConnectingBanner*>()->isVisible(); }, 10000));
  EXPECT_EQ(browser->findChild<WebxrConnectingBanner*>()->text(), "Waiting for glasses connection");
  glasses.banner = false;
  glasses.activeDot = true;
  glasses.counter.increment();
  EXPECT_FALSE(browser->findChild<WebxrConnectingBanner*>()->isVisible());
  EXPECT_TRUE(browser->toolbar()->activeDotVisible());
}

TEST_F(BrowserGlasses, AServerThatStoppedOnItsOwnStartsAgainOnTheNextRequest) {
  browser->_requestGlassesTracking();
  EXPECT_EQ(glasses.starts, 1);
  // The link stops the server itself (an error, a renderer that ended) and
  // tells of the change.
  glasses.running = false;
  glasses.counter.increment();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->glassesTrackingRequested(); }, 10000));
  EXPECT_FALSE(browser->glassesConnectionTimerPending());
  browser->_requestGlassesTracking();
  EXPECT_EQ(glasses.starts, 2);
  EXPECT_TRUE(browser->glassesTrackingRequested());
  EXPECT_EQ(glasses.stops, 0);
}

TEST_F(BrowserGlasses, DisposeStopsRequestedTracking) {
  browser->_requestGlassesTracking();
  browser.reset();
  EXPECT_EQ(glasses.stops, 1);
}

}  // namespace
}  // namespace kx::webxr::testing
