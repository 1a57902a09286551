// The WebXR screen's services over the application's real services: the
// glasses link starts the (scripted) renderer through ZiVivazService as a
// udp pose server towards its socket, follows the renderer link, turns the
// recenter hotkey into a glasses command on the renderer's socket, reports
// glasses errors on the application's message bars and stops the renderer;
// the browser storage lands in the settings store; the host's play-mode
// channel is shared by every listener.

#include <QFile>
#include <QUdpSocket>

#include <bit>

#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "pose_datagrams.hpp"
#include "webxr_browser/webxr_browser_storage.hpp"
#include "webxr_browser/webxr_clock.hpp"
#include "webxr_testing/webxr_fakes.hpp"
#include "webxr_view/app_webxr_view.hpp"
#include "webxr_view/webxr_glasses_link.hpp"

namespace kx::webxr_view {
namespace {

using namespace app::test;
using namespace std::chrono_literals;

using testing::freeUdpPort;
using testing::yawDatagram;
QByteArray fileText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AppServicesBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.start());
    h.services->storage.setGpuBackendPreference(app::GpuBackendPreference::Dx12);
    // The renderer link's socket server comes up a second after the start.
    h.settle([&] { return h.clock.elapsed() >= 1s && app::ExternalWaits::count() == 0; });
    device.name = "XREAL Air";
    device.deviceType = bridge::ar_device_type::Xreal{};
    // The dashboard that opens the screen is that of the selected glasses.
    h.services->bridge.selectedDevice.set(device);
  }
  void TearDown() override { h.shutDown(); }

  Harness h;
  bridge::ArDevice device;
  webxr::testing::FakePlayModeInputChannel channel;
};

TEST_F(AppServicesBinding, TheGlassesLinkRunsOverTheApplicationsRenderer) {
  const QString received = h.dir.path() + "/received.jsonl";
  ScopedEnv connect("FAKE_TARVEL_CONNECT", "1"), file("FAKE_TARVEL_RECEIVED_FILE", received.toUtf8());
  auto& z = h.services->ziVivaz;
  LogTail log;
  AppWebxrViewServices services(*h.services, channel);
  const quint16 port = freeUdpPort();
  WebxrGlassesLink link(services, device, port);
  auto callbacks = link.callbacks();

  std::vector<webxr::WebxrHeadPose> poses;
  bool started = false;
  callbacks.startGlassesServer([&](const webxr::WebxrHeadPose& p) { poses.push_back(p); },
                               [&](std::optional<QString> error) {
                                 EXPECT_FALSE(error) << error->toStdString();
                                 started = true;
                               });
  // While the renderer starts the banner shows; its link coming up turns
  // the banner into the active dot.
  EXPECT_TRUE(z.isStarting.get());
  EXPECT_TRUE(callbacks.showConnectingBanner());
  EXPECT_FALSE(callbacks.showActiveDot());
  EXPECT_EQ(callbacks.connectingBannerText(), "Starting glasses server");
  const int changes = callbacks.connectionChanged->value();
  ASSERT_TRUE(h.settle([&] { return started; }));
  auto runs = h.waitForRendererRuns(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].mid(runs[0].size() - 5),
            (QStringList{"udp", "--host", "127.0.0.1", "--port", QString::number(port)}))
      << runs[0].join(' ').toStdString();
  EXPECT_TRUE(runs[0].contains("--ar-device-type")) << runs[0].join(' ').toStdString();
  ASSERT_EQ(z.liveRendererCount(), 1u);

  ASSERT_TRUE(waitFor([&] { return z.isConnected.get() && !z.isStarting.get(); }))
      << log.lines().join('\n').toStdString();
  EXPECT_GT(callbacks.connectionChanged->value(), changes);
  EXPECT_FALSE(callbacks.showConnectingBanner());
  EXPECT_TRUE(callbacks.showActiveDot());

  // What the renderer sends to the socket becomes head poses.
  QUdpSocket renderer;
  renderer.writeDatagram(yawDatagram(90), QHostAddress::LocalHost, port);
  ASSERT_TRUE(waitFor([&] { return !poses.empty(); }));
  EXPECT_NEAR(poses[0].y, -0.70711, 1e-4);
  EXPECT_NEAR(poses[0].w, 0.70711, 1e-4);
  EXPECT_EQ(poses[0].yaw, -90);

  // The recenter hotkey reaches the renderer as a glasses command.
  h.services->hotkeys._handleHotKeyAction(bridge::HotKeyAction::recenter);
  EXPECT_TRUE(waitFor([&] { return fileText(received).contains("Recenter"); })) << fileText(received).toStdString();

  // A glasses error is shown on the application's bars and stops the renderer.
  z.fusionEvents().add(bridge::FusionEvent(bridge::fusion_event::Error{"USB read failed"}));
  ASSERT_TRUE(waitFor([&] { return !h.ui.texts("error").isEmpty(); }));
  EXPECT_EQ(h.ui.texts("error"), QStringList{"Glasses error: USB read failed"});
  EXPECT_FALSE(link.glassesServerRunning());
  EXPECT_TRUE(h.settle([&] { return z.liveRendererCount() == 0 && !z.isConnected.get(); }));
}

TEST_F(AppServicesBinding, ARendererThatEndsByItselfEndsTheWaitWithAMessage) {
  // What the renderer does with no glasses to follow: it says so and ends
  // with 0 before its link comes up.
  ScopedEnv exit("FAKE_TARVEL_EXIT", "0");
  auto& z = h.services->ziVivaz;
  AppWebxrViewServices services(*h.services, channel);
  WebxrGlassesLink link(services, device, freeUdpPort());
  auto callbacks = link.callbacks();
  bool started = false;
  callbacks.startGlassesServer([](const webxr::WebxrHeadPose&) {}, [&](std::optional<QString>) { started = true; });
  ASSERT_TRUE(h.settle([&] { return started; }));
  ASSERT_TRUE(waitFor([&] { return !h.ui.texts("error").isEmpty(); }));
  EXPECT_EQ(h.ui.texts("error"),
            QStringList{"The glasses server stopped. Check that your glasses are connected and enter VR again."});
  EXPECT_FALSE(link.glassesServerRunning());
  EXPECT_FALSE(callbacks.serverRunning());
  EXPECT_FALSE(callbacks.showConnectingBanner());
  EXPECT_FALSE(callbacks.showActiveDot());
  EXPECT_TRUE(h.settle([&] { return z.liveRendererCount() == 0 && !z.isStarting.get(); }));
}

TEST_F(AppServicesBinding, StoppingTheGlassesServerStopsTheRenderer) {
  AppWebxrViewServices services(*h.services, channel);
  auto& z = h.services->ziVivaz;
  {
    WebxrGlassesLink link(services, device, freeUdpPort());
    bool started = false, stopped = false;
    link._startGlassesServer([](const webxr::WebxrHeadPose&) {}, [&](std::optional<QString>) { started = true; });
    ASSERT_TRUE(h.settle([&] { return started && z.liveRendererCount() == 1; }));
    link._stopGlassesServer([&] { stopped = true; });
    ASSERT_TRUE(h.settle([&] { return stopped && z.liveRendererCount() == 0; }));
    EXPECT_FALSE(z.isStarting.get());
    // A renderer stopped on purpose is no error.
    EXPECT_TRUE(h.ui.texts("error").isEmpty());

    // Closing the screen while the server runs stops the renderer as well.
    started = false;
    link._startGlassesServer([](const webxr::WebxrHeadPose&) {}, [&](std::optional<QString>) { started = true; });
    ASSERT_TRUE(h.settle([&] { return started && z.liveRendererCount() == 1; }));
    EXPECT_TRUE(link.glassesServerRunning());
  }
  EXPECT_TRUE(h.settle([&] { return z.liveRendererCount() == 0; }));
}

TEST_F(AppServicesBinding, BrowserStorageLivesInTheSettingsStore) {
  AppWebxrViewServices services(*h.services, channel);
  webxr::FakeWebxrClock clock;
  webxr::AppSettingsWebxrBrowserStorage storage(services.settingsStore(), clock);
  auto settings = storage.getSessionSettings();
  settings.stereoEnabled = !settings.stereoEnabled;
  storage.setSessionSettings(settings);
  storage.setIncognitoModeEnabled(true);
  auto& store = h.services->storage.store();
  EXPECT_TRUE(store.getString(webxr::AppSettingsWebxrBrowserStorage::kSessionSettingsKey));
  EXPECT_EQ(store.getBool(webxr::AppSettingsWebxrBrowserStorage::kIncognitoKey), true);
  // A second screen reads what the first wrote.
  AppWebxrViewServices again(*h.services, channel);
  webxr::AppSettingsWebxrBrowserStorage reread(again.settingsStore(), clock);
  EXPECT_EQ(reread.getSessionSettings().stereoEnabled, settings.stereoEnabled);
  EXPECT_TRUE(reread.incognitoModeEnabled());
  // The drawer's logo is the application's icon.
  EXPECT_FALSE(services.appIcon().isNull());
}

/// The host's side of the channel: whether it listens, and its sink.
class RecordingEventChannel final : public app_host::EventChannel {
 public:
  std::string_view name() const override { return app_host::kPlayModeInputChannel; }
  void onListen(Sink s) override {
    ++listens;
    sink = std::move(s);
  }
  void onCancel() override {
    ++cancels;
    sink = nullptr;
  }
  Sink sink;
  int listens = 0, cancels = 0;
};

TEST(HostPlayModeInput, OneHostListeningServesEveryListener) {
  RecordingEventChannel host;
  QVariantList a, b;
  {
    HostPlayModeInputChannel channel(&host);
    auto first = channel.listen([&](const QVariant& e) { a.push_back(e); }, {});
    auto second = channel.listen([&](const QVariant& e) { b.push_back(e); }, {});
    EXPECT_EQ(host.listens, 1);
    ASSERT_TRUE(host.sink);
    host.sink(QVariantMap{{"type", "wheel"}, {"deltaY", -100.0}});
    EXPECT_EQ(a.size(), 1);
    EXPECT_EQ(b.size(), 1);

    // The host keeps capturing until the last listener goes.
    first.cancel();
    EXPECT_EQ(host.cancels, 0);
    host.sink(QVariantMap{{"type", "button"}, {"button", 0}, {"pressed", true}});
    EXPECT_EQ(a.size(), 1);
    EXPECT_EQ(b.size(), 2);
    second.cancel();
    EXPECT_EQ(host.cancels, 1);
    EXPECT_FALSE(channel.listening());

    // Listening again asks the host again; a channel that goes while
    // listened to releases the host.
    auto third = channel.listen([&](const QVariant&) {}, {});
    EXPECT_EQ(host.listens, 2);
  }
  EXPECT_EQ(host.cancels, 2);
}

TEST(HostPlayModeInput, WithoutTheHostsChannelTheListenerIsTold) {
  HostPlayModeInputChannel channel(nullptr);
  QStringList errors;
  auto sub = channel.listen([](const QVariant&) {}, [&](const QString& e) { errors.push_back(e); });
  EXPECT_FALSE(sub);
  EXPECT_EQ(errors, QStringList{"The host program has no play-mode input channel"});
}

}  // namespace
}  // namespace kx::webxr_view
