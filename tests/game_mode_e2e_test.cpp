// Game mode inside the control application: its screens built through the
// application's feature screens over the running services, starting the
// renderer through ZiVivazService. First with the scripted renderer (the
// command line), then with the real renderer from the program folder: the
// OpenTrack handler with a remote pose source sends datagrams to its port,
// and stopping the handler ends the renderer.

#include <signal.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>

#include <httplib.h>

#include <thread>

#include "game_mode_views/app_binding.hpp"
#include "screen_testing.hpp"
#include "tarvel_net_client.hpp"

namespace kx::app {
namespace {

using namespace test;
using game_mode::NetworkProtocolConfig;
using game_mode::views::GameModeAppBinding;
using game_mode::views::GameModeConnectionView;
using game_mode::views::GamepadView;
using game_mode::views::GamingModeView;

class NoSteam final : public game_mode::SteamVrDriverInfoSource {
 public:
  explicit NoSteam(QString folder) : folder_(std::move(folder)) {}
  game_mode::SteamVrDriverResult getSteamVrDriverInfo() const override {
    return game_mode::SteamVrDriverResult::withConfigPath(folder_);
  }

 private:
  QString folder_;
};

/// A loopback release list without releases.
class EmptyReleaseList {
 public:
  EmptyReleaseList() {
    server_.Get("/repos/owner/VRto3D/releases",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("[]", "application/json"); });
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~EmptyReleaseList() {
    server_.stop();
    thread_.join();
  }
  QString base() const { return QString("http://127.0.0.1:%1").arg(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

/// The services on the native library with a shown root navigator, and game
/// mode bound to them; releases come from a loopback server.
struct GameMode {
  ScreenHarness s;
  QTemporaryDir dir;
  NoSteam steam{dir.filePath("vrto3d")};
  game_mode::Vrto3dJsonManager vrto3d{steam};
  EmptyReleaseList releases;
  std::unique_ptr<GameModeAppBinding> binding;
  tarvel::test::Socket receiver = tarvel::test::udp_socket();
  std::uint16_t remotePort = tarvel::test::bound_port(tarvel::test::udp_socket().fd());
  std::optional<ArDevice> device;

  ~GameMode() {
    // The screens go before the binding they use.
    s.window.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  bool start(std::optional<QString> programFolder = std::nullopt) {
    if (programFolder) s.h.paths.executable = *programFolder;
    if (!s.start()) return false;
    EXPECT_TRUE(vrto3d.init());
    binding = std::make_unique<GameModeAppBinding>(*s.context, vrto3d, steam,
                                                   game_mode::Vrto3dReleaseSourceConfig{releases.base(), "owner"});
    binding->registerScreens(s.context->features);
    auto remote = s.h.await(s.h.services->bridge.loadRemoteDevice("127.0.0.1:" + QString::number(remotePort)));
    if (!remote || !*remote) return false;
    device = **remote;
    s.h.services->bridge.selectedDevice.set(*device);  // the glasses the dashboard was opened for
    return true;
  }

  /// The game mode screen as the dashboard opens it, with the OpenTrack
  /// handler sending to `host` and the receiver's port.
  GamingModeView* openGameMode(const QString& host) {
    FeatureScreenArgs args;
    args.device = device;
    auto* view = qobject_cast<GamingModeView*>(s.context->features.build(FeatureScreens::kGamingModeView, args));
    if (!view) return nullptr;
    s.show(view);
    view->state().saveOpenTrackConfig(NetworkProtocolConfig{host, tarvel::test::bound_port(receiver.fd())});
    return view;
  }

  void stopHandler(GameModeConnectionView* view) {
    for (auto* b : view->findChildren<QPushButton*>())
      if (b->text() == "Stop Handler") return b->click();
    ADD_FAILURE() << "no Stop Handler button";
  }
};

TEST(GameModeInTheApplication, FeatureScreensAndTheRendererCommandLine) {
  GameMode g;
  ASSERT_TRUE(g.start());
  auto* gamepad = g.s.context->features.build(FeatureScreens::kGamepadView, {});
  EXPECT_TRUE(qobject_cast<GamepadView*>(gamepad));
  delete gamepad;

  auto* view = g.openGameMode("localhost");
  ASSERT_TRUE(view);
  view->tapCard("OpenTrack");
  ASSERT_TRUE(g.s.settle([&] { return qobject_cast<GameModeConnectionView*>(g.s.currentPage()); }));
  auto* connection = qobject_cast<GameModeConnectionView*>(g.s.currentPage());
  // The renderer takes IP literals only: "localhost" goes as the loopback address.
  // (The first run is the renderer's GPU probe.)
  auto runs = g.s.h.waitForRendererRuns(2);
  ASSERT_EQ(runs.size(), 2u);
  const QString port = QString::number(tarvel::test::bound_port(g.receiver.fd()));
  EXPECT_EQ(runs[1].mid(runs[1].size() - 5), (QStringList{"udp", "--host", "127.0.0.1", "--port", port}));

  g.stopHandler(connection);
  EXPECT_TRUE(g.s.settle([&] { return g.s.currentPage() == view; }));
  EXPECT_TRUE(g.s.settle([&] { return g.s.h.services->ziVivaz.liveRendererCount() == 0; }));

  // A deep link opens the route "/game-mode" with "auto_start_service":
  // "webxr" starts the WebXR Server handler after the screen's first frame.
  InAppRouter router(*g.s.navigator, "1.0.0");
  g.binding->registerRoute(router);
  ASSERT_TRUE(router.goNamed("game-mode", *g.device, {{"auto_start_service", "webxr"}}, false));
  ASSERT_TRUE(g.s.settle([&] {
    auto* c = qobject_cast<GameModeConnectionView*>(g.s.currentPage());
    return c && c->state().request().title == "WebXR Server";
  }));
  runs = g.s.h.waitForRendererRuns(3);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[2].mid(runs[2].size() - 5), (QStringList{"web-socket", "--host", "127.0.0.1", "--port", "4242"}));
}

std::string pose(double yaw) {
  double v[6] = {0, 0, 0, yaw, 0, 0};
  return std::string(reinterpret_cast<const char*>(v), sizeof v);
}

TEST(GameModeInTheApplication, OpenTrackHandlerRunsTheRealRenderer) {
  GameMode g;
  ASSERT_TRUE(QFile::exists(QString(KX_APP_PROGRAM_DIR) + "/binaries/tarvel"));
  ASSERT_TRUE(g.start(QString(KX_APP_PROGRAM_DIR)));
  auto& ziVivaz = g.s.h.services->ziVivaz;

  auto* view = g.openGameMode("127.0.0.1");
  ASSERT_TRUE(view);
  QTest::mouseClick(view->card("OpenTrack"), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_TRUE(g.s.settle([&] { return ziVivaz.currentRendererPid().has_value(); }))
      << g.s.h.ui.texts("error").join("; ").toStdString();
  const qint64 pid = *ziVivaz.currentRendererPid();
  auto* connection = qobject_cast<GameModeConnectionView*>(g.s.currentPage());
  ASSERT_TRUE(connection);

  // The remote source's poses come out as OpenTrack datagrams on the handler's port.
  auto feeder = tarvel::test::udp_socket();
  bool received = false;
  ASSERT_TRUE(waitFor(
      [&] {
        tarvel::test::udp_send(feeder, g.remotePort, pose(20.0).data(), 48);
        auto datagram = tarvel::test::udp_recv(g.receiver, std::chrono::milliseconds(20));
        if (!datagram || datagram->size() != 48) return false;
        double yaw = 0;
        std::memcpy(&yaw, datagram->data() + 24, 8);
        received = std::abs(yaw - 20.0) < 0.5;
        return received;
      },
      std::chrono::seconds(60)));
  // The renderer links up and the view says so once the glasses report.
  EXPECT_TRUE(g.s.settle([&] { return ziVivaz.isConnected.get(); }));
  EXPECT_TRUE(g.s.settle([&] { return connection->state().connected(); }));

  g.stopHandler(connection);
  EXPECT_TRUE(g.s.settle([&] { return g.s.currentPage() == view && ziVivaz.liveRendererCount() == 0; }));
  EXPECT_TRUE(waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
}

}  // namespace
}  // namespace kx::app
