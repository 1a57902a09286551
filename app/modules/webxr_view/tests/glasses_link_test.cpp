// The WebXR view's glasses link: server start and stop, datagrams into head
// poses, the link state for banner and dot, error reports and recenter.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QUdpSocket>

#include <bit>
#include <functional>

#include "fake_services.hpp"
#include "pose_datagrams.hpp"
#include "webxr_view/webxr_glasses_link.hpp"

namespace kx::webxr_view {
namespace {

using testing::FakeViewServices;

using testing::freeUdpPort;
using testing::poseDatagram;

/// Runs the event loop until `done` holds, for 10 s at most.
bool eventually(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

class GlassesLink : public ::testing::Test {
 protected:
  GlassesLink() : port(freeUdpPort()), link(services, device(), port) {
    QObject::connect(&link.connectionChanged(), &webxr::WebxrChangeCounter::changed, [this](int) { ++changes; });
  }
  static bridge::ArDevice device() {
    bridge::ArDevice d;
    d.name = "XREAL Air";
    return d;
  }
  void start(webxr::WebxrPoseCallback cb = {}) {
    std::optional<std::optional<QString>> result;
    link._startGlassesServer(std::move(cb), [&](std::optional<QString> e) { result = e; });
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value()) << result->value().toStdString();
  }
  void send(const QByteArray& bytes) {
    QUdpSocket out;
    out.writeDatagram(bytes, QHostAddress::LocalHost, port);
  }

  FakeViewServices services;
  quint16 port;
  WebxrGlassesLink link;
  int changes = 0;
};

TEST_F(GlassesLink, StartsTheRendererAsUdpPoseServerTowardsItsSocket) {
  start();
  ASSERT_EQ(services.starts.size(), 1u);
  EXPECT_EQ(services.starts[0].feature, bridge::AppFeatures::webXRBrowser);
  EXPECT_EQ(services.starts[0].server, bridge::ArServerType::udp);
  EXPECT_EQ(services.starts[0].device.name, "XREAL Air");
  EXPECT_EQ(services.starts[0].args, (QStringList{"--host", "127.0.0.1", "--port", QString::number(port)}));
  EXPECT_TRUE(link.glassesServerRunning());
  EXPECT_EQ(WebxrGlassesLink(services, device()).serverArgs(),
            (QStringList{"--host", "127.0.0.1", "--port", "4299"}));
}

TEST_F(GlassesLink, DatagramsBecomeHeadPoses) {
  std::vector<webxr::WebxrHeadPose> poses;
  start([&](const webxr::WebxrHeadPose& p) { poses.push_back(p); });
  send(poseDatagram({-5.1, 0, 0, 90, 0, 0}));
  ASSERT_TRUE(eventually([&] { return poses.size() == std::size_t{1}; }));
  EXPECT_NEAR(poses[0].y, -0.70711, 1e-5);
  EXPECT_NEAR(poses[0].w, 0.70711, 1e-5);
  EXPECT_DOUBLE_EQ(poses[0].px, 0.051);
  EXPECT_TRUE(poses[0].hasPosition);
  EXPECT_DOUBLE_EQ(poses[0].yaw, -90.0);
  EXPECT_TRUE(link.poseReceived());
  // A short datagram is no pose; the next good one still arrives.
  send(poseDatagram({0, 0, 0, 0, 0, 0}).left(20));
  send(poseDatagram({0, 0, 0, 10, 0, 0}));
  ASSERT_TRUE(eventually([&] { return poses.size() == std::size_t{2}; }));
  EXPECT_DOUBLE_EQ(poses[1].yaw, -10.0);
}

TEST_F(GlassesLink, FirstDatagramCountsEvenWithoutCallback) {
  start();
  const int before = changes;
  send(poseDatagram({0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(eventually([&] { return link.poseReceived(); }));
  EXPECT_EQ(changes, before + 1);
}

TEST_F(GlassesLink, SecondStartOnlySwapsTheCallback) {
  int first = 0, second = 0;
  start([&](const webxr::WebxrHeadPose&) { ++first; });
  start([&](const webxr::WebxrHeadPose&) { ++second; });
  EXPECT_EQ(services.starts.size(), 1u);
  send(poseDatagram({0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(eventually([&] { return second == 1; }));
  EXPECT_EQ(first, 0);
}

TEST_F(GlassesLink, StopWhileNotRunningLeavesTheRendererAlone) {
  bool done = false;
  link._stopGlassesServer([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(services.stops, 0);
  start();
  link._stopGlassesServer({});
  EXPECT_EQ(services.stops, 1);
  EXPECT_FALSE(link.glassesServerRunning());
  EXPECT_FALSE(link.udpListener().running());
}

TEST_F(GlassesLink, BindFailureLeavesNothingRunning) {
  QUdpSocket squatter;
  ASSERT_TRUE(squatter.bind(QHostAddress::LocalHost, 0));
  WebxrGlassesLink busy(services, device(), squatter.localPort());
  std::optional<QString> error;
  busy._startGlassesServer({}, [&](std::optional<QString> e) { error = e; });
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(busy.glassesServerRunning());
  EXPECT_TRUE(services.starts.empty());
}

TEST_F(GlassesLink, BannerAndDotFollowTheLink) {
  struct Case {
    bool running, starting, connected, pose;
    bool banner, dot;
    const char* text;
  };
  const Case cases[] = {
      {false, true, false, false, false, false, "Starting glasses server"},
      {true, true, false, false, true, false, "Starting glasses server"},
      {true, true, true, false, true, false, "Starting glasses server"},
      {true, false, false, false, true, false, "Waiting for glasses connection"},
      {true, false, true, false, false, true, "Waiting for glasses connection"},
      {true, false, false, true, false, true, "Waiting for glasses connection"},
  };
  for (const auto& c : cases) {
    FakeViewServices s;
    WebxrGlassesLink l(s, device(), freeUdpPort());
    if (c.running) l._startGlassesServer({}, [](auto) {});
    s.setLink(c.starting, c.connected);
    if (c.pose) {
      QUdpSocket out;
      out.writeDatagram(poseDatagram({0, 0, 0, 0, 0, 0}), QHostAddress::LocalHost, l.udpListener().localPort());
      ASSERT_TRUE(eventually([&] { return l.poseReceived(); }));
    }
    EXPECT_EQ(l._showGlassesConnectingBanner(), c.banner) << c.running << c.starting << c.connected << c.pose;
    EXPECT_EQ(l._showGlassesActiveDot(), c.dot) << c.running << c.starting << c.connected << c.pose;
    EXPECT_EQ(l.connectingBannerText(), c.text);
  }
}

TEST_F(GlassesLink, LinkLossAfterBeingUpIsReportedOnceAndStops) {
  start();
  services.setLink(false, true);
  services.setLink(false, false);
  services.setLink(false, true);
  services.setLink(false, false);
  ASSERT_TRUE(eventually([&] { return services.errors.size() == qsizetype(1); }));
  EXPECT_EQ(services.errors[0], "Glasses server disconnected. Try restarting the app.");
  EXPECT_FALSE(link.glassesServerRunning());
  EXPECT_EQ(services.stops, 1);
}

TEST_F(GlassesLink, FusionEvents) {
  start();
  // Disconnect without a name seen: no error.
  link._onFusionEvent(bridge::fusion_event::GlassDisconnected{"x"});
  link._onFusionEvent(bridge::fusion_event::GlassConnected{"XREAL Air 2"});
  EXPECT_EQ(link.connectedGlassesName(), QString("XREAL Air 2"));
  link._onFusionEvent(bridge::fusion_event::GlassDisconnected{"XREAL Air 2"});
  ASSERT_TRUE(eventually([&] { return services.errors.size() == qsizetype(1); }));
  EXPECT_EQ(services.errors[0], "Glasses disconnected. Reconnect your glasses and enter VR again.");
  EXPECT_FALSE(link.glassesServerRunning());

  // Not running: an error raises nothing but still counts as a change.
  const int before = changes;
  link._onFusionEvent(bridge::fusion_event::Error{"usb"});
  EXPECT_EQ(changes, before + 1);
  start();
  link._onFusionEvent(bridge::fusion_event::Error{"usb"});
  ASSERT_TRUE(eventually([&] { return services.errors.size() == qsizetype(2); }));
  EXPECT_EQ(services.errors[1], "Glasses error: usb");
}

TEST_F(GlassesLink, RendererEndingByItselfEndsTheWaitOnce) {
  // Not running: nothing to end.
  emit services.rendererExited(0);
  start();
  ASSERT_TRUE(link._showGlassesConnectingBanner());
  emit services.rendererExited(0);
  emit services.rendererExited(0);
  ASSERT_TRUE(eventually([&] { return services.errors.size() == qsizetype(1); }));
  EXPECT_EQ(services.errors[0],
            "The glasses server stopped. Check that your glasses are connected and enter VR again.");
  EXPECT_FALSE(link.glassesServerRunning());
  EXPECT_FALSE(link._showGlassesConnectingBanner());
  EXPECT_FALSE(link._showGlassesActiveDot());
}

TEST_F(GlassesLink, RecenterHotkeyAlwaysSendsRecenter) {
  emit services.hotKeyAction(bridge::HotKeyAction::recenter);
  emit services.hotKeyAction(bridge::HotKeyAction::togglePause3Dof);
  EXPECT_EQ(services.recenters, 1);
}

TEST_F(GlassesLink, DisposeStopsTheRenderer) {
  {
    FakeViewServices s;
    { WebxrGlassesLink l(s, device(), freeUdpPort()); }
    EXPECT_EQ(s.stops, 1);
  }
}

}  // namespace
}  // namespace kx::webxr_view
