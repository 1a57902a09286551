// Game mode inside the control application: its screens built through the
// application's feature screens over the running services, starting the
// renderer through ZiVivazService. First with the scripted renderer (the
// command line), then with the real renderer from the program folder: the
// OpenTrack handler with a remote pose source sends datagrams to its port,
// and stopping the handler ends the renderer.

#include <signal.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>

#include <httplib.h>

#include <thread>

#include "app_views/file_download_dialog.hpp"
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

const std::string kArchive = "PK not really an archive";

/// A loopback release list without releases, and one file to download.
class EmptyReleaseList {
 public:
  EmptyReleaseList() {
    server_.Get("/repos/owner/VRto3D/releases",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("[]", "application/json"); });
    server_.Get("/download/VRto3D.zip",
                [](const httplib::Request&, httplib::Response& res) { res.set_content(kArchive, "application/zip"); });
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

TEST(GameModeInTheApplication, DialogsAndDownloadsGoThroughTheApplicationsOwn) {
  GameMode g;
  ASSERT_TRUE(g.start());
  // The dialogs the game mode screen opens for its state.
  auto* view = g.openGameMode("127.0.0.1");
  ASSERT_TRUE(view);
  auto& ui = view->navigator();

  // The informational dialog: its buttons, and "Don't show again" for its key.
  int closed = 0;
  int updates = 0;
  auto offer = [&] {
    return ui.presentInformationalDialog("New SteamVR driver available", "A new SteamVR driver is available.",
                                         "steamvr_driver_update_1.2.3", "Update", [&] { ++updates; }, {"Cancel"});
  };
  offer().then([&] { ++closed; });
  QDialog* dialog = nullptr;
  ASSERT_TRUE(g.s.settle([&] { return (dialog = openDialog("New SteamVR driver available")) != nullptr; }));
  EXPECT_EQ(dialogButtons(dialog), (QStringList{"Don't show again", "Update", "Cancel"}));
  clickButton(dialog, "Update");
  ASSERT_TRUE(g.s.settle([&] { return closed == 1; }));
  EXPECT_EQ(updates, 1);
  offer().then([&] { ++closed; });
  ASSERT_TRUE(g.s.settle([&] { return (dialog = openDialog("New SteamVR driver available")) != nullptr; }));
  clickButton(dialog, "Don't show again");
  ASSERT_TRUE(g.s.settle([&] { return closed == 2; }));
  offer().then([&] { ++closed; });
  EXPECT_EQ(closed, 3);  // not shown at all
  EXPECT_FALSE(openDialog("New SteamVR driver available"));

  // The question before a reset: only the confirm button says yes.
  std::vector<bool> answers;
  for (const char* press : {"Reset", "Cancel"}) {
    ui.confirm("Reset Configuration", "Sure?", "Cancel", "Reset").then([&](bool a) { answers.push_back(a); });
    ASSERT_TRUE(g.s.settle([&] { return openDialog("Reset Configuration") != nullptr; }));
    clickButton(openDialog("Reset Configuration"), press);
  }
  ASSERT_TRUE(g.s.settle([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));

  // The download dialog: the chosen item's bytes, checked against its digest.
  QTemporaryDir drivers;
  const QString url = g.releases.base() + "/download/VRto3D.zip";
  const QString digest =
      QCryptographicHash::hash(QByteArray::fromStdString(kArchive), QCryptographicHash::Sha256).toHex();
  auto download = [&](std::optional<QString> sha256) {
    std::optional<kx::app::Result<std::optional<game_mode::DownloadResult>>> got;
    const std::vector<game_mode::DownloadItem> items{
        {url, "VRto3D.zip", drivers.path(), "Stable Release: v1", "Release Date: today", sha256}};
    ui.download(items).then([&](auto r) { got = std::move(r); });
    kx::app::FileDownloadDialog* d = nullptr;
    EXPECT_TRUE(g.s.settle([&] {
      for (auto* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<kx::app::FileDownloadDialog*>(w); f && f->isVisible()) d = f;
      return d != nullptr;
    }));
    if (!d) return got;
    d->downloadButton()->click();
    EXPECT_TRUE(g.s.settle([&] { return got.has_value() || d->errorText().has_value(); }));
    if (!got) d->cancelButton()->click();
    EXPECT_TRUE(g.s.settle([&] { return got.has_value(); }));
    return got;
  };
  auto good = download(digest);
  ASSERT_TRUE(good && *good && **good);
  EXPECT_EQ((**good)->itemIndex, 0);
  EXPECT_EQ((**good)->bytes, QByteArray::fromStdString(kArchive));
  QFile::remove(drivers.filePath("VRto3D.zip"));
  auto bad = download(QString(64, '0'));
  ASSERT_TRUE(bad && *bad);
  EXPECT_FALSE(**bad);  // a download that does not match never counts
  EXPECT_FALSE(QFile::exists(drivers.filePath("VRto3D.zip")));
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
