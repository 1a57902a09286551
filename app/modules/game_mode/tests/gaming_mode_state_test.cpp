// The game mode screen's state with a temp Steam folder and a loopback
// release server: handler cards and their settings, deep-link starts, the
// release cache, update checks, driver install and uninstall, and the
// SteamVR handler's start.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

#include "app_test_support.hpp"
#include "game_mode_fakes.hpp"
#include "zip_fixture.hpp"

namespace kx::game_mode {
namespace {

using namespace testing;

void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string release(const std::string& name, bool pre, const QString& url = {}, const std::string& extra = {}) {
  std::string assets = "[]";
  if (!url.isEmpty())
    assets = R"([{"name": "VRto3D-src.zip", "browser_download_url": "nope"}, {"name": "VRto3D.zip", "browser_download_url": ")" +
             url.toStdString() + "\"" + extra + "}]";
  return R"({"name": ")" + name + R"(", "updated_at": "2025-01-02T03:04:05Z", "prerelease": )" +
         (pre ? "true" : "false") + R"(, "assets": )" + assets + "}";
}

std::string list(std::initializer_list<std::string> releases) {
  std::string out = "[";
  for (const auto& r : releases) out += (out.size() > 1 ? "," : "") + r;
  return out + "]";
}

QByteArray driverZip(const std::string& version) {
  return makeZip({{"vrto3d/", "", ZipEntry::Folder},
                  {"vrto3d/bin/linux64/driver_vrto3d.so", "driver"},
                  {"vrto3d/resources/settings/default.vrsettings",
                   R"({"driver_vrto3d": {"version_number": ")" + version + R"("}})"}});
}

std::string published(const QByteArray& bytes) {
  return R"(, "size": )" + std::to_string(bytes.size()) + R"(, "digest": "sha256:)" +
         QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString() + "\"";
}

struct Screen {
  struct AppFirst {
    AppFirst() { app(); }
  } appFirst;  // the application object before any network object
  /// The application's services on the native library.
  kx::app::test::Harness h;
  QTemporaryDir home;
  TestStorage store;
  FakeUi ui;
  FakeNavigator navigator;
  HttpDownloader downloader;
  RecordingFiles files;
  kx::app::test::ScriptedRunner programs;
  SteamFolders steam{home.path(), home.filePath("Documents")};
  Vrto3dJsonManager json{steam};
  ReleaseServer server;
  Vrto3dReleaseSource releases{*store, {server.base(), "owner"}};
  kx::bridge::ArDevice device{"id", "XREAL Air 2", "XREAL", 0x3318, 0x0428, {}};

  Screen() {
    EXPECT_TRUE(h.start());
    EXPECT_TRUE(drain());
    server.serveList("[]", "\"e0\"");
    navigator.downloads = [this](std::vector<DownloadItem> items) { return downloader.download(std::move(items)); };
  }
  std::unique_ptr<GamingModeState> make(std::map<QString, QString> query = {}) {
    EXPECT_TRUE(json.init());
    return std::make_unique<GamingModeState>(
        GameModeServices{*store, ui, navigator, bridge(), files.service, programs, steam, json,
                         releases},
        device, std::move(query));
  }
  kx::app::BridgeService& bridge() { return h.services->bridge; }
  /// Runs the event loop until every call to the native library made so
  /// far has been answered.
  bool drain() { return h.settle([] { return kx::app::ExternalWaits::count() == 0; }); }
  QString drivers() const { return home.filePath(".local/share/Steam/steamapps/common/SteamVR/drivers"); }
  void installSteam() { QDir().mkpath(home.filePath(".local/share/Steam/steamapps")); }
  void installDriver(const QByteArray& version) {
    writeFile(drivers() + "/vrto3d/resources/settings/default.vrsettings",
              R"({"driver_vrto3d": {"version_number": ")" + version + "\"}}");
  }
  /// Opens the screen and waits for its silent update check.
  std::unique_ptr<GamingModeState> open(std::map<QString, QString> query = {}) {
    auto state = make(std::move(query));
    int checks = 0;
    QObject::connect(state.get(), &GamingModeState::updateCheckFinished, [&checks] { ++checks; });
    state->open();
    EXPECT_TRUE(waitFor([&] { return checks == 1; }));
    QObject::disconnect(state.get(), &GamingModeState::updateCheckFinished, nullptr, nullptr);
    return state;
  }
};

TEST(GamingModeScreen, HandlerCardsAndTheirSettings) {
  Screen s;
  auto state = s.make();
  auto cards = state->handlerCards();
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[0].title, "SteamVR");
  EXPECT_EQ(cards[0].subtitle, "127.0.0.1:4242");
  EXPECT_EQ(cards[1].subtitle, "Sensitivity: 2000.0");
  EXPECT_EQ(cards[2].subtitle, "127.0.0.1:4242");
  EXPECT_EQ(cards[3].subtitle, "ws://127.0.0.1:4242");
  EXPECT_EQ(cards[0].documentationPath, QString("/docs/features/steamvr"));
  EXPECT_EQ(cards[3].documentationPath, QString("/docs/features/webxr"));
  EXPECT_FALSE(cards[1].documentationPath);

  state->saveOpenTrackConfig({"localhost", 9000});
  EXPECT_EQ(state->handlerCards()[2].subtitle, "localhost:9000");
  EXPECT_EQ(state->handlerCards()[0].subtitle, "127.0.0.1:4242");  // SteamVR keeps its own
  EXPECT_EQ(s.store.string("openTrackConfig"), R"({"host":"localhost","port":9000})");
  state->startHandler("OpenTrack");
  ASSERT_EQ(s.navigator.connections.size(), 1u);
  const auto& c = s.navigator.connections[0];
  EXPECT_EQ(c.feature, AppFeatures::opentrack);
  EXPECT_EQ(serverCommandLine(c.type, c.args), (QStringList{"udp", "--host", "127.0.0.1", "--port", "9000"}));

  state->saveMouseEventHandlerConfig({1500.5, true});
  EXPECT_EQ(state->handlerCards()[1].subtitle, "Sensitivity: 1500.5");
  state->startHandler("Mouse Handler");
  EXPECT_EQ(serverCommandLine(s.navigator.connections[1].type, s.navigator.connections[1].args),
            (QStringList{"mouse", "--sensitivity", "1500.5", "--invert", "true"}));
  state->startHandler("WebXR Server");
  EXPECT_EQ(s.navigator.connections[2].feature, AppFeatures::webXrServer);
  EXPECT_EQ(serverCommandLine(s.navigator.connections[2].type, s.navigator.connections[2].args),
            (QStringList{"web-socket", "--host", "127.0.0.1", "--port", "4242"}));

  EXPECT_EQ(state->documentationUrl(*cards[0].documentationPath), "https://kelmoxr.com/docs/features/steamvr");
}

TEST(GamingModeScreen, DeepLinkStartsAfterTheFirstFrame) {
  {
    Screen s;
    auto state = s.make({{"auto_start_service", "webxr"}});
    state->open();
    EXPECT_TRUE(s.navigator.connections.empty());
    state->onFirstFrame();
    ASSERT_EQ(s.navigator.connections.size(), 1u);
    EXPECT_EQ(s.navigator.connections[0].title, "WebXR Server");
  }
  for (const char* other : {"WebXR", "steam", ""}) {
    Screen s;
    auto state = s.make({{"auto_start_service", other}});
    state->onFirstFrame();
    EXPECT_TRUE(s.navigator.connections.empty());
    EXPECT_TRUE(s.navigator.configPages.empty());
  }
  {
    Screen s;  // first SteamVR use: the configuration page instead of the handler
    auto state = s.make({{"auto_start_service", "steamvr"}});
    state->onFirstFrame();
    EXPECT_EQ(s.navigator.configPages.size(), 1u);
    EXPECT_TRUE(s.navigator.connections.empty());
  }
}

TEST(GamingModeScreen, ReleaseListIsCachedByETag) {
  Screen s;
  s.installSteam();
  s.server.serveList(list({release("v1.0.0", false)}), "\"e1\"");
  s.open();
  s.open();
  EXPECT_EQ(s.server.requests(), (std::vector<std::string>{"-", "\"e1\""}));
  EXPECT_EQ(s.store.string("github_etag"), "\"e1\"");
  EXPECT_TRUE(s.store.string("github_releases").value_or("").contains("v1.0.0"));
  // The 304 answer used the stored body: the update dialog came both times.
  EXPECT_EQ(s.navigator.dialogs.size(), 2u);

  // A 304 while the stored list is gone: both keys go and the request repeats without the ETag.
  s.store->removeKey("github_releases");
  s.open();
  EXPECT_TRUE(waitFor([&] { return s.server.requests().size() == 4; }));
  EXPECT_EQ(s.server.requests()[2], "\"e1\"");
  EXPECT_EQ(s.server.requests()[3], "-");
  EXPECT_TRUE(waitFor([&] { return s.store.string("github_releases").has_value(); }));
}

TEST(GamingModeScreen, RateLimitAndServerErrors) {
  Screen s;
  s.installSteam();
  s.server.respond([](const httplib::Request&, httplib::Response& res) { res.status = 403; });
  auto state = s.open();
  bool done = false;
  state->installSteamVRDriver(std::nullopt).then([&] { done = true; });
  EXPECT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(s.ui.texts("error").back(), "Error installing SteamVR driver: Rate limit exceeded. Please try again later, or "
                                "download the driver manually (403).");
  EXPECT_EQ(progressOpen(s.ui), 0);

  // 403 with a stored list: the stored list, silently.
  s.store->store().setString("github_releases", QString::fromStdString(list({release("v9.0.0", false)})));
  s.open();
  EXPECT_EQ(s.navigator.dialogs.size(), 1u);
  EXPECT_TRUE(s.navigator.dialogs[0].message.contains("9.0.0"));

  // Any other status: an empty list, so nothing to offer.
  Screen t;
  t.installSteam();
  t.server.respond([](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  auto other = t.open();
  done = false;
  other->installSteamVRDriver(std::nullopt).then([&] { done = true; });
  EXPECT_TRUE(waitFor([&] { return done; }));
  EXPECT_TRUE(t.ui.texts("error").empty());
  EXPECT_TRUE(t.navigator.dialogs.empty());
}

TEST(GamingModeScreen, UpdateChecks) {
  struct Case {
    const char* installed;  // empty: no driver
    const char* latest;
    bool dialog;
    const char* current;
  };
  const Case cases[] = {
      {"1.2.3", "v1.2.3", false, nullptr},
      {"1.2.2", "v1.2.3", true, "1.2.2"},
      {"", "V1.2.3", true, "N/A"},
      {"1.2.2", "VRto3D v1.2.3", false, nullptr},  // not a version once every v is gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latest);
    Screen s;
    s.installSteam();
    if (*c.installed) s.installDriver(c.installed);
    s.server.serveList(list({release("v2.0.0-beta", true), release(c.latest, false)}), "\"x\"");
    auto state = s.open();
    ASSERT_EQ(s.navigator.dialogs.size(), c.dialog ? 1u : 0u);
    if (c.dialog) {
      const auto& d = s.navigator.dialogs[0];
      EXPECT_EQ(d.title, "New SteamVR driver available");
      EXPECT_EQ(d.message, QString("A new SteamVR driver is available. Please update to the latest version. 1.2.3\n\n"
                                   "Current Version: ") + c.current);
      EXPECT_EQ(d.dismissalKey, "steamvr_driver_update_1.2.3");
      EXPECT_EQ(d.confirmText, "Update");
      EXPECT_EQ(d.extraButtons, QStringList{"Cancel"});
    }
    if (!c.dialog && c.current == nullptr && QString(c.latest) == "v1.2.3") {
      state->checkForSteamVRDriverUpdate(true);
      EXPECT_TRUE(waitFor([&] { return !s.ui.texts("success").empty(); }));
      EXPECT_EQ(s.ui.texts("success").size(), 1);
      EXPECT_EQ(s.ui.texts("success").back(), "You are using the latest version of the SteamVR driver.");
      EXPECT_EQ(progressShown(s.ui), 1);  // the explicit check shows progress
    }
  }
  // "Don't show again" for 1.2.3: even the explicit check shows nothing.
  Screen s;
  s.installSteam();
  s.installDriver("1.2.2");
  s.navigator.hidden.insert("steamvr_driver_update_1.2.3");
  s.server.serveList(list({release("v1.2.3", false)}), "\"x\"");
  auto state = s.open();
  int checks = 0;
  QObject::connect(state.get(), &GamingModeState::updateCheckFinished, [&checks] { ++checks; });
  state->checkForSteamVRDriverUpdate(true);
  EXPECT_TRUE(waitFor([&] { return checks == 1; }));
  EXPECT_EQ(progressOpen(s.ui), 0);
  EXPECT_TRUE(s.navigator.dialogs.empty());
  EXPECT_TRUE(s.ui.texts("success").empty());
}

TEST(GamingModeScreen, InstallsTheChosenReleaseFromTheServer) {
  Screen s;
  s.installSteam();
  s.installDriver("1.0.0");
  writeFile(s.drivers() + "/vrto3d/old-file.txt", "old");
  const QByteArray stable = driverZip("v1.2.3"), beta = driverZip("v2.0.0-beta");
  s.server.serveFile("stable.zip", stable);
  s.server.serveFile("beta.zip", beta);
  s.server.serveList(list({release("v2.0.0-beta", true, s.server.fileUrl("beta.zip"), published(beta)),
                           release("v1.2.3", false, s.server.fileUrl("stable.zip"), published(stable))}),
                     "\"x\"");
  auto state = s.open();
  ASSERT_EQ(s.navigator.dialogs.size(), 1u);
  bool done = false;
  s.downloader.choice = 0;
  state->installSteamVRDriver(std::nullopt).then([&] { done = true; });
  EXPECT_TRUE(waitFor([&] { return done; }));
  ASSERT_TRUE(s.ui.texts("error").empty()) << s.ui.texts("error").back().toStdString();
  ASSERT_EQ(s.downloader.offered.size(), 2u);
  EXPECT_EQ(s.downloader.offered[0].title, "Stable Release: v1.2.3");
  EXPECT_EQ(s.downloader.offered[0].subtitle, "Release Date: 2025-01-02T03:04:05Z");
  EXPECT_EQ(s.downloader.offered[1].title, "Pre-Release: v2.0.0-beta");
  EXPECT_EQ(s.downloader.offered[0].fileName, "VRto3D.zip");
  EXPECT_EQ(s.downloader.offered[0].saveFolder, s.drivers());
  EXPECT_EQ(readFile(s.drivers() + "/vrto3d/bin/linux64/driver_vrto3d.so"), "driver");
  EXPECT_FALSE(QFile::exists(s.drivers() + "/vrto3d/old-file.txt"));  // the old driver went first
  EXPECT_FALSE(QFile::exists(s.drivers() + "/VRto3D.zip"));
  ASSERT_TRUE(state->driverInfo() && state->driverInfo()->vrto3dVersion);
  EXPECT_EQ(state->driverVersionLine(), QString("Driver Version: 1.2.3"));
  EXPECT_EQ(state->steamVrActionLabels(),
            (QStringList{"Enable Auto Launch", "Open Drivers Folder", "Uninstall Driver", "Check Update",
                         "Launch SteamVR"}));
  EXPECT_EQ(progressOpen(s.ui), 0);

  // The pre-release, through the update dialog's "Update", with the releases it was offered.
  s.downloader.choice = 1;
  s.navigator.dialogs[0].confirmAction();
  EXPECT_TRUE(waitFor([&] { return state->driverInfo()->vrto3dVersion &&
                                   state->driverInfo()->vrto3dVersion->toString() == "2.0.0-beta"; }));

  state->uninstallSteamVRDriver();
  EXPECT_FALSE(QDir(s.drivers() + "/vrto3d").exists());
  EXPECT_FALSE(state->driverInfo()->vrto3dPath);
  EXPECT_EQ(state->steamVrActionLabels(),
            (QStringList{"Enable Auto Launch", "Open Drivers Folder", "Install Driver", "Launch SteamVR"}));
}

TEST(GamingModeScreen, BadDownloadsNeverCountAsAnInstall) {
  const QByteArray good = driverZip("v1.2.3");
  struct Case {
    const char* what;
    QByteArray served;
    std::string published;
    const char* error;
  };
  const Case cases[] = {
      {"digest", good, R"(, "digest": "sha256:)" + std::string(64, '0') + "\"", "does not match its checksum"},
      {"digest of another kind", good, R"(, "digest": "md5:)" + std::string(32, '0') + "\"",
       "does not match the release's digest"},
      {"size", good.left(good.size() - 10), R"(, "size": )" + std::to_string(good.size()), "the release publishes"},
      {"unreadable", good.left(good.size() / 2), "", "Not a readable ZIP archive"},
      {"no driver", makeZip({{"README.md", "x"}}), "", "holds no vrto3d folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s;
    s.installSteam();
    s.installDriver("1.0.0");
    s.server.serveFile("d.zip", c.served);
    s.server.serveList(list({release("v1.2.3", false, s.server.fileUrl("d.zip"), c.published)}), "\"x\"");
    auto state = s.open();
    bool done = false;
    state->installSteamVRDriver(std::nullopt).then([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }));
    ASSERT_FALSE(s.ui.texts("error").empty());
    EXPECT_TRUE(s.ui.texts("error").back().startsWith("Error installing SteamVR driver: "));
    EXPECT_TRUE(s.ui.texts("error").back().contains(c.error)) << s.ui.texts("error").back().toStdString();
    EXPECT_FALSE(QDir(s.drivers() + "/vrto3d").exists());
    // The bad archive is gone, so the next install downloads afresh.
    EXPECT_FALSE(QFile::exists(s.drivers() + "/VRto3D.zip"));
    s.server.serveFile("d.zip", good);
    s.server.serveList(list({release("v1.2.3", false, s.server.fileUrl("d.zip"), published(good))}), "\"y\"");
    done = false;
    state->installSteamVRDriver(std::nullopt).then([&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(s.downloader.reused, 0);
    EXPECT_EQ(readFile(s.drivers() + "/vrto3d/bin/linux64/driver_vrto3d.so"), "driver");
  }
}

TEST(GamingModeScreen, CancelledDownloadAndMissingSteam) {
  Screen s;
  s.installSteam();
  s.installDriver("1.0.0");
  s.server.serveList(list({release("v1.2.3", false, s.server.fileUrl("d.zip"))}), "\"x\"");
  auto state = s.open();
  s.downloader.choice.reset();
  bool done = false;
  state->installSteamVRDriver(std::nullopt).then([&] { done = true; });
  EXPECT_TRUE(waitFor([&] { return done; }));
  EXPECT_FALSE(QDir(s.drivers() + "/vrto3d").exists());
  EXPECT_FALSE(QFile::exists(s.drivers() + "/VRto3D.zip"));
  EXPECT_TRUE(s.ui.texts("error").empty());

  Screen none;  // no Steam folder: no actions, and install does nothing
  auto without = none.open();
  EXPECT_FALSE(without->showsSteamVrActions());
  EXPECT_EQ(without->driverInfo()->vrto3dConfigPath, none.home.filePath("Documents/My Games/vrto3d"));
  done = false;
  without->installSteamVRDriver(std::nullopt).then([&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_TRUE(none.downloader.offered.empty());
}

TEST(GamingModeScreen, SteamVrHandlerStart) {
  Screen s;
  s.installSteam();
  auto state = s.make();
  state->open();
  state->startHandler("SteamVR");  // first use: the configuration page
  ASSERT_EQ(s.navigator.configPages.size(), 1u);
  EXPECT_TRUE(s.navigator.connections.empty());
  EXPECT_EQ(s.store->store().getBool("isSteamVRConfigChecked"), true);
  s.navigator.pageSave({"127.0.0.1", 5555});
  s.navigator.pageClosed();
  EXPECT_EQ(state->handlerCards()[0].subtitle, "127.0.0.1:5555");
  EXPECT_EQ(s.store.string("steamVRConfig"), R"({"host":"127.0.0.1","port":5555})");

  // The glasses' display: the X server's own output, first in the list.
  ASSERT_FALSE(s.bridge().availableMonitors.get().empty());
  const auto output = s.bridge().availableMonitors.get().front();
  s.bridge().setSelectedDisplayForGlasses(s.device, output);
  state->startSteamVR();
  ASSERT_TRUE(s.h.settle([&] { return s.navigator.connections.size() == 1; }));
  const auto& c = s.navigator.connections[0];
  EXPECT_EQ(c.title, "SteamVR");
  EXPECT_EQ(c.feature, AppFeatures::steamVR);
  EXPECT_EQ(serverCommandLine(c.type, c.args), (QStringList{"udp", "--host", "127.0.0.1", "--port", "5555"}));
  auto config = s.json.loadCompleteConfigFromJson();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->display_index, 1);
  EXPECT_EQ(config->open_track_port, 5555);
  EXPECT_TRUE(config->use_open_track);

  // No display known: the selection page, then a second question; index 0 without a pick.
  s.bridge().setSelectedDisplayForGlasses(s.device, std::nullopt);
  state->startSteamVR();
  ASSERT_TRUE(s.h.settle([&] { return s.navigator.connections.size() == 2; }));
  EXPECT_EQ(s.navigator.monitorSelections.size(), 1u);
  EXPECT_EQ(s.json.loadCompleteConfigFromJson()->display_index, 0);
  // The second question finds the display picked on the selection page.
  s.navigator.onMonitorSelection = [&] { s.bridge().setSelectedDisplayForGlasses(s.device, output); };
  s.bridge().setSelectedDisplayForGlasses(s.device, std::nullopt);
  state->startSteamVR();
  ASSERT_TRUE(s.h.settle([&] { return s.navigator.connections.size() == 3; }));
  EXPECT_EQ(s.navigator.monitorSelections.size(), 2u);
  EXPECT_EQ(s.json.loadCompleteConfigFromJson()->display_index, 1);

  // A configuration file that cannot be read stops the start with its error.
  writeFile(s.json.filePath(), R"({"fov": 90})");
  const auto errors = s.ui.texts("error").size();
  state->startSteamVR();
  ASSERT_TRUE(s.h.settle([&] { return s.ui.texts("error").size() > errors; }));
  EXPECT_EQ(s.navigator.connections.size(), 3u);
  EXPECT_TRUE(s.ui.texts("error").back().startsWith("Failed to save config: "));
}

TEST(GamingModeScreen, AutoLaunchFoldersAndSteamVrLaunch) {
  Screen s;
  s.installSteam();
  auto state = s.make();
  state->open();
  EXPECT_EQ(state->autoLaunchLabel(), "Enable Auto Launch");
  state->toggleAutoLaunch();
  EXPECT_EQ(state->autoLaunchLabel(), "Disable Auto Launch");
  EXPECT_EQ(s.json.loadCompleteConfigFromJson()->launch_script, QString("start kelmoxr://steamvr"));
  state->toggleAutoLaunch();
  EXPECT_EQ(s.json.loadCompleteConfigFromJson()->launch_script, QString(""));

  state->openDriversFolder();
  EXPECT_EQ(s.files.opened(), (std::vector<QString>{s.drivers()}));

  ProgramsOnPath path({"xdg-open"});
  s.programs.answer = [](const kx::app::test::ScriptedRunner::Call&) -> app::Result<app::ProcessOutput> {
    return app::ProcessOutput{1, "", "no handler for steam://"};
  };
  bool done = false;
  state->launchSteamVR().then([&] { done = true; });
  EXPECT_TRUE(done);
  ASSERT_EQ(s.programs.calls.size(), 1u);
  EXPECT_EQ(s.programs.calls[0].program, path.path("xdg-open"));
  EXPECT_EQ(s.programs.calls[0].arguments, (QStringList{"steam://rungameid/250820"}));
  EXPECT_TRUE(s.ui.texts("error").empty());  // only the debug log hears of a failure
}

}  // namespace
}  // namespace kx::game_mode
