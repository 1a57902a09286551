#include "game_mode/gaming_mode_state.hpp"

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QPointer>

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

void GamingModeState::openDocumentation(const QString& path) { s_.urls.openUrl(s_.documentationBase + path); }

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
  QPointer<GamingModeState> self(this);
  s_.displays.getDisplayIndexForGlasses(device_, [self](const auto& found) {
    if (!self) return;
    std::optional<std::pair<kx::bridge::RenderingWindow, int>> display;
    if (found) display = *found;
    if (display || self->closed_) return self->continueSteamVrStart(display);
    self->s_.navigator.pushMonitorSelection(self->device_, std::nullopt, [self](const auto&) {
      if (!self) return;
      self->s_.displays.getDisplayIndexForGlasses(self->device_, [self](const auto& again) {
        if (!self) return;
        self->continueSteamVrStart(again ? *again : std::nullopt);
      });
    });
  });
}

void GamingModeState::continueSteamVrStart(std::optional<std::pair<kx::bridge::RenderingWindow, int>> display) {
  const int index = display ? display->second : 0;
  kx::app::logInfo(QStringLiteral("Selected display index: %1").arg(index));
  auto written = s_.vrto3dJson.setDefaultKelmoXRSettings(index, steamVRConfig().port);
  if (!written) {
    // The driver would not listen where the renderer sends: do not start.
    kx::app::logError(QStringLiteral("Failed to save config: ") + written.error());
    if (!closed_) s_.ui.presentError(QStringLiteral("Failed to save config: ") + written.error());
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

void GamingModeState::getVrto3dReleases(bool withProgressIndicator, Done<Vrto3dReleases> done) {
  std::function<void()> closeProgress;
  if (withProgressIndicator) closeProgress = s_.ui.showProgressIndicator();
  s_.releases.getReleasePayload([closeProgress, done](const Result<std::vector<kx::json::Value>>& payload) {
    if (closeProgress) closeProgress();
    if (!payload) return done(tl::unexpected(payload.error()));
    done(Vrto3dReleases::fromPayload(*payload));
  });
}

void GamingModeState::getLatestStableVersion(bool showUi,
                                             Done<std::optional<std::pair<SemVer, Vrto3dReleases>>> done) {
  using Answer = std::optional<std::pair<SemVer, Vrto3dReleases>>;
  getVrto3dReleases(showUi, [done](const Result<Vrto3dReleases>& releases) {
    if (!releases) {
      kx::app::logError(steamvr_text::kUpdateCheckError + releases.error());
      return done(Answer());
    }
    if (!releases->latestStableRelease) return done(Answer());
    const QString name = releases->latestStableRelease->releaseName.toLower().remove(QLatin1Char('v'));
    auto version = SemVer::parse(name);
    if (!version) {
      kx::app::logError(steamvr_text::kUpdateCheckError + version.error());
      return done(Answer());
    }
    done(Answer(std::make_pair(*version, *releases)));
  });
}

void GamingModeState::checkForSteamVRDriverUpdate(bool showUi) {
  QPointer<GamingModeState> self(this);
  getLatestStableVersion(showUi, [self, showUi](const auto& latest) {
    if (!self) return;
    // Reported however the check ends below.
    struct Finish {
      QPointer<GamingModeState> state;
      ~Finish() {
        if (state) emit state->updateCheckFinished();
      }
    } finish{self};
    if (!*latest) return;
    const SemVer& version = (*latest)->first;
    const Vrto3dReleases& releases = (*latest)->second;
    std::optional<SemVer> current;
    if (self->driverInfo_) current = self->driverInfo_->vrto3dVersion;
    if (!current || *current < version) {
      if (self->closed_) return;
      InformationalDialog dialog;
      dialog.title = steamvr_text::kUpdateTitle;
      dialog.message = QStringLiteral("A new SteamVR driver is available. Please update to the latest version. ") +
                       version.toString() + QStringLiteral("\n\nCurrent Version: ") +
                       (current ? current->toString() : QStringLiteral("N/A"));
      dialog.dismissalKey = steamvr_text::kDismissalPrefix + version.toString();
      dialog.confirmText = QStringLiteral("Update");
      dialog.confirmAction = [self, releases] {
        if (self) self->installSteamVRDriver(releases);
      };
      dialog.extraButtons.push_back({QStringLiteral("Cancel"), [] {}});
      self->s_.ui.presentInformationalDialog(dialog, [](const Result<void>&) {});
    } else if (showUi && !self->closed_) {
      self->s_.ui.presentSuccess(steamvr_text::kUpToDate);
    }
  });
}

// --- install and uninstall ---------------------------------------------------------------------

void GamingModeState::uninstall(Done<void> done) {
  if (!driverInfo_ || !driverInfo_->vrto3dPath) return done({});
  std::error_code ec;
  // remove_all takes a link itself away, never what it points at.
  std::filesystem::remove_all(driverInfo_->vrto3dPath->toStdString(), ec);
  if (ec) return done(tl::unexpected(QString::fromStdString(ec.message())));
  refresh();
  done({});
}

void GamingModeState::uninstallSteamVRDriver() {
  QPointer<GamingModeState> self(this);
  uninstall([self](const Result<void>& r) {
    if (r) return;
    kx::app::logError(steamvr_text::kUninstallError + r.error());
    if (self && !self->closed_) self->s_.ui.presentError(steamvr_text::kUninstallError + r.error());
  });
}

void GamingModeState::installSteamVRDriver(std::optional<Vrto3dReleases> given, std::function<void()> finished) {
  if (!finished) finished = [] {};
  if (!driverInfo_ || !driverInfo_->steamvrDriverPath) return finished();
  const QString drivers = *driverInfo_->steamvrDriverPath;
  QPointer<GamingModeState> self(this);
  auto fail = [self, finished](const QString& error) {
    kx::app::logError(steamvr_text::kInstallError + error);
    if (self && !self->closed_) self->s_.ui.presentError(steamvr_text::kInstallError + error);
    finished();
  };

  auto withReleases = [self, drivers, fail, finished](const Vrto3dReleases& releases) {
    if (!self) return finished();
    if (!releases.latestStableRelease && !releases.latestPreRelease) return finished();
    // The present driver goes first, before the user picks a download.
    self->uninstall([self, drivers, releases, fail, finished](const Result<void>& removed) {
      if (!removed) return fail(removed.error());
      if (!self || self->closed_) return finished();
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
      self->s_.downloader.download(items, [self, drivers, offered, fail, finished](const auto& downloaded) {
        if (!downloaded) return fail(downloaded.error());
        if (!*downloaded) return finished();  // cancelled: the driver stays uninstalled
        const DownloadResult& got = **downloaded;
        const QString archive = QDir(drivers).filePath(steamvr_text::kDriverArchive);
        // A bad archive is removed, so that the next install downloads it again.
        auto reject = [&](const QString& error) {
          QFile::remove(archive);
          fail(error);
        };
        if (got.itemIndex < 0 || got.itemIndex >= static_cast<int>(offered.size()))
          return reject(QStringLiteral("The download dialog returned no offered file"));
        const auto& release = offered[static_cast<std::size_t>(got.itemIndex)];
        if (got.bytes.isEmpty()) return reject(QStringLiteral("The downloaded driver archive is empty"));
        if (release.driverSize && got.bytes.size() != *release.driverSize)
          return reject(QStringLiteral("The downloaded driver archive has %1 bytes, the release publishes %2")
                            .arg(got.bytes.size())
                            .arg(*release.driverSize));
        // A digest of another algorithm was not checked by the dialog and
        // cannot be checked here either.
        if (release.driverDigest && !release.driverSha256())
          return reject(QStringLiteral("The downloaded driver archive does not match the release's digest ") +
                        *release.driverDigest);
        const QString output = drivers + QStringLiteral("/vrto3d");
        auto extracted = archive_utils::extractZipToDisk(got.bytes, output);
        if (!extracted) return reject(extracted.error());
        if (extracted->written == 0) {
          std::error_code ec;
          std::filesystem::remove_all(output.toStdString(), ec);
          return reject(QStringLiteral("The archive holds no vrto3d folder"));
        }
        QFile::remove(archive);
        if (self) self->refresh();
        finished();
      });
    });
  };

  if (given) return withReleases(*given);
  getVrto3dReleases(true, [withReleases, fail](const Result<Vrto3dReleases>& releases) {
    if (!releases) return fail(releases.error());
    withReleases(*releases);
  });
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
    kx::app::logError(QStringLiteral("Failed to save config: ") + written.error());
    if (!closed_) s_.ui.presentError(QStringLiteral("Failed to save config: ") + written.error());
  }
  if (!closed_) emit changed();
}

void GamingModeState::openDriversFolder() {
  if (driverInfo_ && driverInfo_->steamvrDriverPath) s_.folders.openFolder(*driverInfo_->steamvrDriverPath);
}

void GamingModeState::launchSteamVR(std::function<void()> finished) {
  // Steam registers its URL scheme with the desktop; without a handler the
  // steam program takes the URL itself.
  QString program = s_.programs.find(QStringLiteral("xdg-open"));
  if (program.isEmpty()) program = QStringLiteral("steam");
  s_.programs.run(program, {steamvr_text::kSteamVrStartUrl}, [finished](const Result<ProgramResult>& r) {
    if (!r) {
      kx::app::logDebug(QStringLiteral("Result: \n%1\n-1").arg(r.error()));
    } else {
      kx::app::logDebug(QStringLiteral("Result: ") + r->standardOutput);
      kx::app::logDebug(r->standardError);
      kx::app::logDebug(QString::number(r->exitCode));
    }
    if (finished) finished();
  });
}

}  // namespace kx::game_mode
