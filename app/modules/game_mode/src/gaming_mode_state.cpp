#include "game_mode/gaming_mode_state.hpp"

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>

#include "app_common/logger.hpp"
#include "game_mode/archive_utils.hpp"

namespace kx::game_mode {
namespace {


const QString kSteamVr = QStringLiteral("SteamVR");
const QString kMouseHandler = QStringLiteral("Mouse Handler");
const QString kOpenTrack = QStringLiteral("OpenTrack");
const QString kWebXrServer = QStringLiteral("WebXR Server");

QString hostPort(const NetworkProtocolConfig& c) { return c.host + QLatin1Char(':') + QString::number(c.port); }

}  // namespace

GamingModeState::GamingModeState(GameModeServices services, kx::bridge::ArDevice device,
                                 std::map<QString, QString> query, QObject* parent)
    : QObject(parent), s_(services), device_(std::move(device)) {
  if (auto it = query.find(QStringLiteral("auto_start_service")); it != query.end()) autoStartService_ = it->second;
}

GamingModeState::~GamingModeState() { close(); }

void GamingModeState::open() {
  loadSteamVRDriverInfoAndCheckForUpdate();
  kx::app::logInfo(QStringLiteral("Auto start service: ") + autoStartService_.value_or(QStringLiteral("null")));
}

void GamingModeState::onFirstFrame() {
  if (closed_ || !autoStartService_) return;
  if (*autoStartService_ == QLatin1String("steamvr")) startSteamVR();
  if (*autoStartService_ == QLatin1String("webxr")) startWebXR();
}

// --- handler settings and cards ---------------------------------------------------------

NetworkProtocolConfig GamingModeState::steamVRConfig() {
  if (!steamVRConfig_) steamVRConfig_ = s_.storage.steamVRConfig();
  return *steamVRConfig_;
}
MouseEventHandlerConfig GamingModeState::mouseEventHandlerConfig() {
  if (!mouseEventHandlerConfig_) mouseEventHandlerConfig_ = s_.storage.mouseEventHandlerConfig();
  return *mouseEventHandlerConfig_;
}
NetworkProtocolConfig GamingModeState::openTrackConfig() {
  if (!opentrackConfig_) opentrackConfig_ = s_.storage.openTrackConfig();
  return *opentrackConfig_;
}
NetworkProtocolConfig GamingModeState::webSocketHandlerConfig() {
  if (!webSocketHandlerConfig_) webSocketHandlerConfig_ = s_.storage.webSocketHandlerConfig();
  return *webSocketHandlerConfig_;
}

void GamingModeState::saveMouseEventHandlerConfig(const MouseEventHandlerConfig& config) {
  mouseEventHandlerConfig_ = config;
  emit changed();
  s_.storage.setMouseEventHandlerConfig(config);
}
void GamingModeState::saveOpenTrackConfig(const NetworkProtocolConfig& config) {
  opentrackConfig_ = config;
  emit changed();
  s_.storage.setOpenTrackConfig(config);
}
void GamingModeState::saveWebSocketHandlerConfig(const NetworkProtocolConfig& config) {
  webSocketHandlerConfig_ = config;
  emit changed();
  s_.storage.setWebSocketHandlerConfig(config);
}

std::vector<HandlerCard> GamingModeState::handlerCards() {
  return {
      {kSteamVr, QStringLiteral("gamepad"), AppFeatures::steamVR, ArServerType::udp, hostPort(steamVRConfig()),
       QStringLiteral("/docs/features/steamvr")},
      {kMouseHandler, QStringLiteral("mouse"), AppFeatures::mouseControl, ArServerType::mouse,
       QStringLiteral("Sensitivity: ") + formatDecimal(mouseEventHandlerConfig().sensitivity), std::nullopt},
      {kOpenTrack, QStringLiteral("network_check"), AppFeatures::opentrack, ArServerType::udp,
       hostPort(openTrackConfig()), std::nullopt},
      {kWebXrServer, QStringLiteral("web"), AppFeatures::webXrServer, ArServerType::websocket,
       QStringLiteral("ws://") + hostPort(webSocketHandlerConfig()), QStringLiteral("/docs/features/webxr")},
  };
}

void GamingModeState::startHandler(const QString& title) {
  if (title == kSteamVr) return startSteamVR();
  if (title == kWebXrServer) return startWebXR();
  if (title == kMouseHandler)
    return navigateToConnection(AppFeatures::mouseControl, QStringLiteral("mouse"), kMouseHandler,
                                mouseEventHandlerConfig(), ArServerType::mouse);
  if (title == kOpenTrack)
    return navigateToConnection(AppFeatures::opentrack, QStringLiteral("network_check"), kOpenTrack,
                                openTrackConfig(), ArServerType::udp);
}


void GamingModeState::navigateToConnection(AppFeatures feature, const QString& icon, const QString& title,
                                           const ArServerArgs& args, ArServerType type) {
  s_.navigator.openConnection(device_, ConnectionRequest{feature, icon, title, args, type});
}

void GamingModeState::startWebXR() {
  navigateToConnection(AppFeatures::webXrServer, QStringLiteral("web"), kWebXrServer, webSocketHandlerConfig(),
                       ArServerType::websocket);
}

// --- the SteamVR handler -------------------------------------------------------------------

void GamingModeState::startSteamVR() {
  if (!s_.storage.isSteamVRConfigChecked()) {
    // First use: the configuration page comes first; the handler starts next time.
    s_.storage.setIsSteamVRConfigChecked(true);
    editSteamVRConfig();
    return;
  }
  (void)startSteamVrWithDisplay();
}

app::Task<void> GamingModeState::startSteamVrWithDisplay() {
  QPointer<GamingModeState> self(this);
  auto found = co_await s_.bridge.getDisplayIndexForGlasses(device_);
  if (!self) co_return;
  std::optional<std::pair<kx::bridge::RenderingWindow, int>> display;
  if (found) display = *found;
  if (display || closed_) {
    continueSteamVrStart(display);
    co_return;
  }
  const std::optional<QString> noTitle;
  (void)co_await s_.navigator.pushMonitorSelection(device_, noTitle);
  if (!self) co_return;
  auto again = co_await s_.bridge.getDisplayIndexForGlasses(device_);
  if (!self) co_return;
  continueSteamVrStart(again ? *again : std::nullopt);
}

void GamingModeState::continueSteamVrStart(std::optional<std::pair<kx::bridge::RenderingWindow, int>> display) {
  const int index = display ? display->second : 0;
  kx::app::logInfo(QStringLiteral("Selected display index: %1").arg(index));
  auto written = s_.vrto3dJson.setDefaultKelmoXRSettings(index, steamVRConfig().port);
  if (!written) {
    // The driver would not listen where the renderer sends: do not start.
    kx::app::logError(QStringLiteral("Failed to save config: ") + written.error().text());
    if (!closed_) (void)s_.ui.presentError(QStringLiteral("Failed to save config: ") + written.error().text());
    return;
  }
  if (closed_) return;
  navigateToConnection(AppFeatures::steamVR, QStringLiteral("gamepad"), kSteamVr, steamVRConfig(), ArServerType::udp);
}

void GamingModeState::editSteamVRConfig() {
  QPointer<GamingModeState> self(this);
  s_.navigator.pushVrTo3dConfigPage(
      device_, steamVRConfig(),
      [self](const NetworkProtocolConfig& config) {
        if (!self) return;
        self->steamVRConfig_ = config;
        if (!self->closed_) emit self->changed();
        self->s_.storage.setSteamVRConfig(config);
      },
      [self] {
        if (self && !self->closed_) emit self->changed();
      });
}

// --- driver info and releases ---------------------------------------------------------------

void GamingModeState::loadSteamVrDriverInfo() {
  driverInfo_ = s_.driverInfo.getSteamVrDriverInfo();
  s_.vrto3dJson.loadVrto3dConfigPath();
  kx::app::logInfo(QStringLiteral("SteamVR driver path: ") + driverInfo_->toString());
  if (!closed_) emit changed();
}

void GamingModeState::refresh() { loadSteamVrDriverInfo(); }

void GamingModeState::loadSteamVRDriverInfoAndCheckForUpdate() {
  loadSteamVrDriverInfo();
  checkForSteamVRDriverUpdate(false);
}

std::optional<QString> GamingModeState::driverVersionLine() const {
  if (!driverInfo_ || !driverInfo_->vrto3dVersion) return std::nullopt;
  return QStringLiteral("Driver Version: ") + driverInfo_->vrto3dVersion->toString();
}

app::Task<app::Result<Vrto3dReleases>> GamingModeState::getVrto3dReleases(bool withProgressIndicator) {
  std::shared_ptr<app::DialogController> progress;
  if (withProgressIndicator) {
    auto shown = s_.ui.showProgressIndicator();
    if (shown)
      progress = *shown;
    else
      kx::app::logError(shown.error());
  }
  auto payload = co_await s_.releases.getReleasePayload();
  if (progress) progress->close();
  if (!payload) co_return tl::unexpected(std::move(payload.error()));
  co_return Vrto3dReleases::fromPayload(*payload);
}

app::Task<std::optional<std::pair<SemVer, Vrto3dReleases>>> GamingModeState::getLatestStableVersion(bool showUi) {
  using Answer = std::optional<std::pair<SemVer, Vrto3dReleases>>;
  auto releases = co_await getVrto3dReleases(showUi);
  if (!releases) {
    kx::app::logError(steamvr_text::kUpdateCheckError + releases.error().text());
    co_return Answer();
  }
  if (!releases->latestStableRelease) co_return Answer();
  const QString name = releases->latestStableRelease->releaseName.toLower().remove(QLatin1Char('v'));
  auto version = SemVer::parse(name);
  if (!version) {
    kx::app::logError(steamvr_text::kUpdateCheckError + version.error());
    co_return Answer();
  }
  co_return Answer(std::make_pair(*version, *releases));
}

app::Task<void> GamingModeState::checkForUpdate(bool showUi) {
  QPointer<GamingModeState> self(this);
  auto latest = co_await getLatestStableVersion(showUi);
  if (!self) co_return;
  // Reported however the check ends below.
  struct Finish {
    QPointer<GamingModeState> state;
    ~Finish() {
      if (state) emit state->updateCheckFinished();
    }
  } finish{self};
  if (!latest) co_return;
  const SemVer& version = latest->first;
  const Vrto3dReleases& releases = latest->second;
  std::optional<SemVer> current;
  if (driverInfo_) current = driverInfo_->vrto3dVersion;
  if (!current || *current < version) {
    if (closed_) co_return;
    const QString message = QStringLiteral("A new SteamVR driver is available. Please update to the latest version. ") +
                            version.toString() + QStringLiteral("\n\nCurrent Version: ") +
                            (current ? current->toString() : QStringLiteral("N/A"));
    auto update = [self, releases] {
      if (self) (void)self->installSteamVRDriver(releases);
    };
    (void)s_.navigator.presentInformationalDialog(steamvr_text::kUpdateTitle, message,
                                                  steamvr_text::kDismissalPrefix + version.toString(),
                                                  QStringLiteral("Update"), update, {QStringLiteral("Cancel")});
  } else if (showUi && !closed_) {
    (void)s_.ui.presentSuccess(steamvr_text::kUpToDate);
  }
}

// --- install and uninstall ---------------------------------------------------------------------

app::Status GamingModeState::uninstall() {
  if (!driverInfo_ || !driverInfo_->vrto3dPath) return {};
  std::error_code ec;
  // remove_all takes a link itself away, never what it points at.
  std::filesystem::remove_all(driverInfo_->vrto3dPath->toStdString(), ec);
  if (ec) return app::fail(QString::fromStdString(ec.message()));
  refresh();
  return {};
}

void GamingModeState::uninstallSteamVRDriver() {
  auto r = uninstall();
  if (r) return;
  kx::app::logError(steamvr_text::kUninstallError + r.error().text());
  if (!closed_) (void)s_.ui.presentError(steamvr_text::kUninstallError + r.error().text());
}

app::Task<void> GamingModeState::installSteamVRDriver(std::optional<Vrto3dReleases> given) {
  if (!driverInfo_ || !driverInfo_->steamvrDriverPath) co_return;
  const QString drivers = *driverInfo_->steamvrDriverPath;
  QPointer<GamingModeState> self(this);
  auto fail = [self](const QString& error) {
    kx::app::logError(steamvr_text::kInstallError + error);
    if (self && !self->closed_) (void)self->s_.ui.presentError(steamvr_text::kInstallError + error);
  };

  Vrto3dReleases releases;
  if (given) {
    releases = std::move(*given);
  } else {
    auto listed = co_await getVrto3dReleases(true);
    if (!listed) {
      fail(listed.error().text());
      co_return;
    }
    releases = std::move(*listed);
  }
  if (!self) co_return;
  if (!releases.latestStableRelease && !releases.latestPreRelease) co_return;
  // The present driver goes first, before the user picks a download.
  if (auto removed = uninstall(); !removed) {
    fail(removed.error().text());
    co_return;
  }
  if (closed_) co_return;
  std::vector<DownloadItem> items;
  std::vector<Vrto3dReleaseData> offered;
  auto offer = [&](const Vrto3dReleaseData& r, const QString& kind) {
    // The dialog checks the download against a SHA-256 digest.
    items.push_back({r.driverDownloadUrl.value_or(QString()), steamvr_text::kDriverArchive, drivers,
                     kind + r.releaseName, QStringLiteral("Release Date: ") + r.updatedAt, r.driverSha256()});
    offered.push_back(r);
  };
  if (releases.latestStableRelease) offer(*releases.latestStableRelease, QStringLiteral("Stable Release: "));
  if (releases.latestPreRelease) offer(*releases.latestPreRelease, QStringLiteral("Pre-Release: "));
  auto downloaded = co_await s_.navigator.download(items);
  if (!downloaded) {
    fail(downloaded.error().text());
    co_return;
  }
  if (!*downloaded) co_return;  // cancelled: the driver stays uninstalled
  const DownloadResult& got = **downloaded;
  const QString archive = QDir(drivers).filePath(steamvr_text::kDriverArchive);
  // A bad archive is removed, so that the next install downloads it again.
  auto reject = [&](const QString& error) {
    QFile::remove(archive);
    fail(error);
  };
  if (got.itemIndex < 0 || got.itemIndex >= static_cast<int>(offered.size())) {
    reject(QStringLiteral("The download dialog returned no offered file"));
    co_return;
  }
  const auto& release = offered[static_cast<std::size_t>(got.itemIndex)];
  if (got.bytes.isEmpty()) {
    reject(QStringLiteral("The downloaded driver archive is empty"));
    co_return;
  }
  if (release.driverSize && got.bytes.size() != *release.driverSize) {
    reject(QStringLiteral("The downloaded driver archive has %1 bytes, the release publishes %2")
               .arg(got.bytes.size())
               .arg(*release.driverSize));
    co_return;
  }
  // A digest of another algorithm was not checked by the dialog and
  // cannot be checked here either.
  if (release.driverDigest && !release.driverSha256()) {
    reject(QStringLiteral("The downloaded driver archive does not match the release's digest ") +
           *release.driverDigest);
    co_return;
  }
  const QString output = drivers + QStringLiteral("/vrto3d");
  auto extracted = archive_utils::extractZipToDisk(got.bytes, output);
  if (!extracted) {
    reject(extracted.error().text());
    co_return;
  }
  if (extracted->written == 0) {
    std::error_code ec;
    std::filesystem::remove_all(output.toStdString(), ec);
    reject(QStringLiteral("The archive holds no vrto3d folder"));
    co_return;
  }
  QFile::remove(archive);
  if (self) refresh();
}

// --- actions row --------------------------------------------------------------------------------

QStringList GamingModeState::steamVrActionLabels() const {
  QStringList labels{autoLaunchLabel(), QStringLiteral("Open Drivers Folder")};
  const bool installed = driverInfo_ && driverInfo_->vrto3dPath;
  if (installed) labels << QStringLiteral("Uninstall Driver");
  labels << (installed ? QStringLiteral("Check Update") : QStringLiteral("Install Driver"));
  labels << QStringLiteral("Launch SteamVR");
  return labels;
}

QString GamingModeState::autoLaunchLabel() const {
  auto enabled = s_.vrto3dJson.isAutoLaunchEnabled();
  return enabled && *enabled ? QStringLiteral("Disable Auto Launch") : QStringLiteral("Enable Auto Launch");
}

void GamingModeState::toggleAutoLaunch() {
  auto enabled = s_.vrto3dJson.isAutoLaunchEnabled();
  auto written = s_.vrto3dJson.setAutoLaunchEnabled(!(enabled && *enabled));
  if (!written) {
    kx::app::logError(QStringLiteral("Failed to save config: ") + written.error().text());
    if (!closed_) (void)s_.ui.presentError(QStringLiteral("Failed to save config: ") + written.error().text());
  }
  if (!closed_) emit changed();
}

void GamingModeState::openDriversFolder() {
  if (driverInfo_ && driverInfo_->steamvrDriverPath) (void)s_.files.openFolder(*driverInfo_->steamvrDriverPath);
}

app::Task<void> GamingModeState::launchSteamVR() {
  // Steam registers its URL scheme with the desktop; without a handler the
  // steam program takes the URL itself.
  QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty()) program = QStringLiteral("steam");
  const QStringList arguments{steamvr_text::kSteamVrStartUrl};
  auto r = co_await s_.programs.run(program, arguments);
  if (!r) {
    kx::app::logDebug(QStringLiteral("Result: \n%1\n-1").arg(r.error().text()));
  } else {
    kx::app::logDebug(QStringLiteral("Result: ") + QString::fromLocal8Bit(r->standardOutput));
    kx::app::logDebug(QString::fromLocal8Bit(r->standardError));
    kx::app::logDebug(QString::number(r->exitCode));
  }
}

}  // namespace kx::game_mode
