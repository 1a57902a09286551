// WebXR pages as people write them, with the frameworks from npm (three.js
// with its VRButton on WebGL 2 and on WebGL 1, an A-Frame scene, Babylon.js's
// default XR experience), served on loopback and opened in the WebXR screen:
// a click on the page's own VR button enters VR and XR frames run, head-pose
// datagrams on 127.0.0.1:4299 turn the page's view (yaw mirrored, pitch
// kept), and Escape ends the session. A page whose start fails in its own
// set-up starts no glasses tracking and can try again.
//
// The frameworks come from scripts/fetch-webxr-test-packages, in the folder
// that $KX_WEBXR_PACKAGES_DIR names; the pages from tests/pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QDeadlineTimer>
#include <QTest>
#include <QUdpSocket>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>

#include "base/log.hpp"
#include "fake_services.hpp"
#include "pose_datagrams.hpp"
#include "webxr_browser/webxr_web_view.hpp"
#include "webxr_testing/http_test_server.hpp"
#include "webxr_view/webxr_view.hpp"

namespace kx::webxr_view {
namespace {

using testing::poseDatagram;

constexpr int kWaitMs = 30000;

/// Where a page's view looks, from the forward vector of its camera in
/// right-handed axes (y up, -z ahead): the turn about the vertical axis
/// (positive to the left) and the pitch (positive upwards), in degrees.
struct ViewAngles {
  double heading = 0;
  double pitch = 0;
};

std::optional<ViewAngles> anglesOf(const QVariant& forward) {
  const QVariantList f = forward.toList();
  if (f.size() != 3) return std::nullopt;
  const double x = f[0].toDouble(), y = f[1].toDouble(), z = f[2].toDouble();
  const double length = std::sqrt(x * x + y * y + z * z);
  if (!(length > 0)) return std::nullopt;
  constexpr double deg = 180.0 / std::numbers::pi;
  return ViewAngles{std::atan2(-x, -z) * deg, std::asin(y / length) * deg};
}

double angleBetween(double a, double b) { return std::remainder(a - b, 360.0); }

/// Runs the event loop until `done` holds. (QTest::qWaitFor hands all the
/// time left to one processEvents, which does not return while a page that
/// draws every frame keeps the loop busy.)
bool waitUntil(const std::function<bool()>& done, int ms) {
  const QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

class FrameworkPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // KELMOXR_LOG=trace shows the pages' console.
    log::init_from_env("off");
    server_ = new webxr::testing::HttpTestServer;
    ASSERT_TRUE(server_->start());
    const QString packages = qEnvironmentVariable("KX_WEBXR_PACKAGES_DIR");
    ASSERT_TRUE(QDir(packages + "/three-0.160.0").exists())
        << "no WebXR frameworks in '" << packages.toStdString() << "': run scripts/fetch-webxr-test-packages";
    server_->mount("/three/", packages + "/three-0.160.0");
    server_->mount("/aframe/", packages + "/aframe-1.6.0");
    server_->mount("/babylonjs/core/", packages + "/babylonjs-core-7.40.0");
    server_->mount("/pages/", QStringLiteral(KX_WEBXR_TEST_PAGES_DIR));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  /// Opens `path` in a new WebXR screen and waits until the page's VR
  /// button can be clicked.
  void open(const QString& path) {
    WebXRViewOptions options;
    options.pointerLock = &pointerLock;
    options.urlLauncher = &launcher;
    options.presentationHost = &presentation;
    // By the name "localhost": Babylon.js refuses WebXR on other hosts
    // without TLS.
    options.homePageUrl = server_->url(path).replace("127.0.0.1", "localhost");
    bridge::ArDevice device;
    device.name = "XREAL Air";
    view = std::make_unique<WebXRView>(services, device, options);
    view->resize(640, 480);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(waitUntil([&] { return browser().bridgeReady(); }, kWaitMs)) << "the page never announced itself";
    ASSERT_TRUE(waitUntil([&] { return buttonCentre().has_value(); }, kWaitMs))
        << "the page's VR button never showed: " << eval("document.body.innerText").toString().toStdString();
  }

  webxr::WebxrBrowser& browser() { return view->browser(); }
  webxr::WebxrWebView* web() { return browser().webViewOf(browser().activeTabId()); }
  QWidget* input() { return web()->focusProxy() ? web()->focusProxy() : web(); }

  QVariant eval(const QString& script) {
    // Shared with the callback, which may come after a timeout.
    auto answer = std::make_shared<std::optional<QVariant>>();
    web()->page()->runJavaScript(script, QWebEngineScript::MainWorld, [answer](const QVariant& v) { *answer = v; });
    if (!waitUntil([&] { return answer->has_value(); }, kWaitMs))
      ADD_FAILURE() << "no answer to " << script.toStdString();
    return answer->value_or(QVariant());
  }
  int frames() { return eval("window.kx ? kx.frames : 0").toInt(); }
  bool presenting() { return eval("!!window.kx && kx.presenting()").toBool(); }

  /// The centre of the page's VR button while it shows.
  std::optional<QPoint> buttonCentre() {
    const QVariantList r = eval(R"((function () {
      const b = window.kx && kx.button();
      if (!b) return null;
      const r = b.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(b).visibility !== 'hidden'
          ? [r.left + r.width / 2, r.top + r.height / 2] : null;
    })())")
                                .toList();
    if (r.size() != 2) return std::nullopt;
    return QPoint(qRound(r[0].toDouble()), qRound(r[1].toDouble()));
  }
  void clickButton() {
    const auto centre = buttonCentre();
    ASSERT_TRUE(centre);
    QTest::mouseMove(input(), *centre);
    QTest::mouseClick(input(), Qt::LeftButton, Qt::NoModifier, *centre);
  }

  /// Sends the renderer's datagrams for `yaw` and `pitch` until the page's
  /// view shows them: turned by the mirrored yaw from `reference`, with the
  /// pitch kept, within 0.1°.
  void expectViewFollows(double yaw, double pitch, const ViewAngles& reference) {
    std::optional<ViewAngles> seen;
    const bool followed = waitUntil(
        [&] {
          glassesRenderer.writeDatagram(poseDatagram({0, 0, 0, yaw, pitch, 0}), QHostAddress::LocalHost,
                                        kWebxrUdpPort);
          seen = anglesOf(eval("window.kx && kx.forward"));
          return seen && std::abs(angleBetween(seen->heading - reference.heading, -yaw)) < 0.1 &&
                 std::abs(seen->pitch - pitch) < 0.1;
        },
        kWaitMs);
    EXPECT_TRUE(followed) << "datagram yaw " << yaw << " pitch " << pitch << ": the view turned by "
                          << (seen ? angleBetween(seen->heading, reference.heading) : NAN) << " with pitch "
                          << (seen ? seen->pitch : NAN);
  }

  /// The whole road of one page: enter VR by its button, frames, the head
  /// pose, Escape.
  void enterFollowAndLeave() {
    clickButton();
    ASSERT_TRUE(waitUntil([&] { return browser().sessionActive(); }, kWaitMs))
        << "no session: " << eval("document.body.innerText").toString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return presenting() && frames() > 10; }, kWaitMs))
        << "frames: " << frames();
    ASSERT_EQ(services.starts.size(), 1u);
    EXPECT_EQ(services.starts[0].args, (QStringList{"--host", "127.0.0.1", "--port", "4299"}));

    // The level pose is the reference; turns are measured from it (a page
    // may place its XR camera with a turn of its own).
    std::optional<ViewAngles> level;
    ASSERT_TRUE(waitUntil(
        [&] {
          glassesRenderer.writeDatagram(poseDatagram({0, 0, 0, 0, 0, 0}), QHostAddress::LocalHost, kWebxrUdpPort);
          level = anglesOf(eval("window.kx && kx.forward"));
          return view->link().poseReceived() && level && std::abs(level->pitch) < 0.1;
        },
        kWaitMs));
    EXPECT_TRUE(browser().showsActiveDot());
    expectViewFollows(30, 20, *level);
    expectViewFollows(-45, -10, *level);
    const int before = frames();
    EXPECT_TRUE(waitUntil([&] { return frames() > before + 10; }, kWaitMs));

    QTest::keyClick(input(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !browser().sessionActive() && !presenting(); }, kWaitMs))
        << "the session went on after Escape";
  }

  static webxr::testing::HttpTestServer* server_;
  testing::FakeViewServices services;
  webxr::testing::FakePointerLock pointerLock;
  webxr::testing::FakeUrlLauncher launcher;
  webxr::testing::FakePresentationHost presentation;
  QUdpSocket glassesRenderer;
  std::unique_ptr<WebXRView> view;
};

webxr::testing::HttpTestServer* FrameworkPages::server_ = nullptr;

TEST_F(FrameworkPages, ThreeVrButtonOnWebGL2) {
  open("/pages/three_vr_button.html");
  ASSERT_EQ(eval("kx.webgl2").toBool(), true);
  enterFollowAndLeave();
}

TEST_F(FrameworkPages, ThreeVrButtonOnWebGL1) {
  open("/pages/three_vr_button.html?webgl=1");
  ASSERT_EQ(eval("kx.webgl2").toBool(), false);
  enterFollowAndLeave();
}

TEST_F(FrameworkPages, AFrameScene) {
  open("/pages/aframe_scene.html");
  enterFollowAndLeave();
}

TEST_F(FrameworkPages, BabylonDefaultXrExperience) {
  open("/pages/babylon_default_experience.html");
  enterFollowAndLeave();
}

TEST_F(FrameworkPages, AFailedStartStartsNoTrackingAndTheNextTryRuns) {
  open("/pages/failing_start.html");
  clickButton();
  ASSERT_TRUE(waitUntil([&] { return eval("kx.errors.length").toInt() == 1; }, kWaitMs));
  // Give a wrongly started session its time to reach the app.
  QTest::qWait(500);
  EXPECT_FALSE(browser().sessionActive());
  EXPECT_FALSE(browser().glassesTrackingRequested());
  EXPECT_TRUE(services.starts.empty());
  EXPECT_FALSE(view->link().glassesServerRunning());
  EXPECT_FALSE(browser().showsActiveDot());
  EXPECT_FALSE(browser().showsConnectingBanner());
  EXPECT_FALSE(browser().immersivePresentationActive());

  // The next click is not refused: the failed session ends and the new one
  // runs with the glasses.
  clickButton();
  ASSERT_TRUE(waitUntil([&] { return browser().sessionActive() && eval("kx.frames").toInt() > 10; }, kWaitMs))
      << eval("JSON.stringify(kx.errors)").toString().toStdString();
  EXPECT_EQ(eval("JSON.stringify([kx.tries, kx.errors.length, kx.ends])").toString(), "[2,1,1]");
  EXPECT_EQ(services.starts.size(), 1u);
  EXPECT_TRUE(view->link().glassesServerRunning());
}

}  // namespace
}  // namespace kx::webxr_view
