#pragma once
// The game mode screen's state (`GamingModeView`): the four handler cards
// and their settings, starting a handler (through the connection view), the
// automatic start of deep links, and everything around the VRto3D driver:
// driver info, release list, install, update check, uninstall, auto launch,
// SteamVR launch and the SteamVR handler's start.
//
// Thread: the UI thread. Asynchronous steps that end after close() change
// nothing and show nothing.

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "bridge/records.hpp"
#include "game_mode/handler_configs.hpp"
#include "app_common/ui.hpp"
#include "app_services/bridge_service.hpp"
#include "app_services/file_service.hpp"
#include "app_services/storage_service.hpp"
#include "game_mode/steamvr_driver_info.hpp"
#include "app_common/process.hpp"
#include "game_mode/ui.hpp"
#include "game_mode/vrto3d_config.hpp"
#include "game_mode/vrto3d_releases.hpp"

namespace kx::game_mode {

/// What the connection view is opened with (`_navigateToConnection`).
struct ConnectionRequest {
  AppFeatures feature = AppFeatures::steamVR;
  QString icon;
  QString title;
  ArServerArgs args;
  ArServerType type = ArServerType::udp;
};

/// One handler card of the screen.
struct HandlerCard {
  QString title;
  QString icon;  // "gamepad", "mouse", "network_check", "web"
  AppFeatures feature = AppFeatures::steamVR;
  ArServerType type = ArServerType::udp;
  QString subtitle;
  std::optional<QString> documentationPath;
};

/// The pages and dialogs the game mode screen opens.
class GameModeNavigator {
 public:
  virtual ~GameModeNavigator() = default;
  /// Opens `GameModeConnectionView` on top of the screen.
  virtual void openConnection(const kx::bridge::ArDevice& device, const ConnectionRequest& request) = 0;
  /// Pushes `MonitorSelectionView` (a pick there is stored for the device);
  /// completes when it closes, with the picked monitor or none.
  virtual app::Task<std::optional<kx::bridge::RenderingWindow>> pushMonitorSelection(
      kx::bridge::ArDevice device, std::optional<QString> title) = 0;
  /// Pushes `VrTo3dConfigManager`; `onSave` gets a new handler address,
  /// `closed` runs when the page closes.
  virtual void pushVrTo3dConfigPage(const kx::bridge::ArDevice& device, const NetworkProtocolConfig& config,
                                    std::function<void(const NetworkProtocolConfig&)> onSave,
                                    std::function<void()> closed) = 0;
  /// The application's informational dialog over the screen: not shown at
  /// all once silenced (the settings flag "info_dialog." + dialogKey is
  /// false); its buttons read "Don't show again", `confirmText` (runs
  /// `onConfirm`), then `closeButtons`, which only close it. Completes when
  /// it closes.
  virtual app::Task<void> presentInformationalDialog(QString title, QString message, QString dialogKey,
                                                      QString confirmText, std::function<void()> onConfirm,
                                                      QStringList closeButtons) = 0;
  /// The application's question dialog with a cancel and a confirm button;
  /// true only for the confirm button, false for cancel or dismissing.
  virtual app::Task<bool> confirm(QString title, QString message, QString cancelText, QString confirmText) = 0;
  /// The application's download dialog: the user picks one item (the first
  /// preselected); its bytes are downloaded, written to saveFolder/fileName
  /// and handed back. None when cancelled or closed after a failure. A
  /// download that ended early is a failure.
  virtual app::Task<app::Result<std::optional<DownloadResult>>> download(std::vector<DownloadItem> items) = 0;
};

/// The texts of the SteamVR part.
namespace steamvr_text {
inline const QString kSteamVrStartUrl = QStringLiteral("steam://rungameid/250820");
inline const QString kDriverArchive = QStringLiteral("VRto3D.zip");
inline const QString kInstallError = QStringLiteral("Error installing SteamVR driver: ");
inline const QString kUninstallError = QStringLiteral("Error uninstalling SteamVR driver: ");
inline const QString kUpdateCheckError = QStringLiteral("Error checking for SteamVR driver update: ");
inline const QString kUpToDate = QStringLiteral("You are using the latest version of the SteamVR driver.");
inline const QString kUpdateTitle = QStringLiteral("New SteamVR driver available");
inline const QString kDismissalPrefix = QStringLiteral("steamvr_driver_update_");
}  // namespace steamvr_text

struct GameModeServices {
  kx::app::StorageService& storage;
  /// Message bars and the progress indicator.
  app::Ui& ui;
  GameModeNavigator& navigator;
  /// The glasses' display and its position in the monitor list.
  kx::app::BridgeService& bridge;
  /// Opens folders in the file browser (`openFolder`).
  kx::app::FileService& files;
  app::ProcessRunner& programs;
  const SteamVrDriverInfoSource& driverInfo;
  Vrto3dJsonManager& vrto3dJson;
  Vrto3dReleaseSource& releases;
  /// Where the product's documentation pages live ("/docs/features/..." is appended).
  QString documentationBase = QStringLiteral("https://kelmoxr.com");
};

class GamingModeState : public QObject {
  Q_OBJECT
 public:
  /// `queryParameters`: the route's query, of which "auto_start_service" is read.
  GamingModeState(GameModeServices services, kx::bridge::ArDevice device,
                  std::map<QString, QString> queryParameters = {}, QObject* parent = nullptr);
  ~GamingModeState() override;

  /// When the state is made: loads the driver info and checks for an update
  /// silently; logs the automatic start's value.
  void open();
  /// After the screen's first frame: the automatic start of a deep link.
  void onFirstFrame();
  /// The screen goes away.
  void close() { closed_ = true; }

  // --- the handler cards -------------------------------------------------------------
  const kx::bridge::ArDevice& device() const { return device_; }
  QString title() const { return QString::fromStdString(device_.name); }
  static QString subtitle() { return QStringLiteral("Game Mode Controls"); }
  /// SteamVR, Mouse Handler, OpenTrack, WebXR Server, in this order.
  std::vector<HandlerCard> handlerCards();
  /// Tapping a card: SteamVR runs its start, the others open the connection.
  void startHandler(const QString& title);
  /// The documentation page of a card's path.
  QString documentationUrl(const QString& path) const { return s_.documentationBase + path; }

  NetworkProtocolConfig steamVRConfig();
  MouseEventHandlerConfig mouseEventHandlerConfig();
  NetworkProtocolConfig openTrackConfig();
  NetworkProtocolConfig webSocketHandlerConfig();
  /// An editor saved: the value replaces the screen's and is stored.
  void saveMouseEventHandlerConfig(const MouseEventHandlerConfig& config);
  void saveOpenTrackConfig(const NetworkProtocolConfig& config);
  void saveWebSocketHandlerConfig(const NetworkProtocolConfig& config);

  void startWebXR();
  void startSteamVR();
  void editSteamVRConfig();

  // --- the VRto3D driver ----------------------------------------------------------------
  const std::optional<SteamVrDriverResult>& driverInfo() const { return driverInfo_; }
  /// "Driver Version: " and the version, when one is known.
  std::optional<QString> driverVersionLine() const;
  /// Whether the card shows its SteamVR actions (the drivers folder is known).
  bool showsSteamVrActions() const { return driverInfo_ && driverInfo_->steamvrDriverPath.has_value(); }
  /// The labels of the action chips, in order (the last one spans the row).
  QStringList steamVrActionLabels() const;

  void loadSteamVrDriverInfo();
  void loadSteamVRDriverInfoAndCheckForUpdate();
  /// The release list, with the progress indicator while it loads when asked.
  app::Task<app::Result<Vrto3dReleases>> getVrto3dReleases(bool withProgressIndicator);
  app::Task<std::optional<std::pair<SemVer, Vrto3dReleases>>> getLatestStableVersion(bool showUi);
  void checkForSteamVRDriverUpdate(bool showUi) { (void)checkForUpdate(showUi); }
  /// Completes when the install ended, whatever its outcome.
  app::Task<void> installSteamVRDriver(std::optional<Vrto3dReleases> releases = std::nullopt);
  void uninstallSteamVRDriver();
  void openDriversFolder();
  /// "Disable Auto Launch" when VRto3D runs the application's command, else "Enable Auto Launch".
  QString autoLaunchLabel() const;
  void toggleAutoLaunch();
  /// Asks Steam to start SteamVR; the outcome goes only to the debug log.
  app::Task<void> launchSteamVR();

 signals:
  void changed();
  /// An update check ended, whatever it found.
  void updateCheckFinished();

 private:
  void navigateToConnection(AppFeatures feature, const QString& icon, const QString& title, const ArServerArgs& args,
                            ArServerType type);
  // Steps that wait touch nothing of the state once it is gone.
  app::Task<void> startSteamVrWithDisplay();
  app::Task<void> checkForUpdate(bool showUi);
  void continueSteamVrStart(std::optional<std::pair<kx::bridge::RenderingWindow, int>> display);
  app::Status uninstall();
  void refresh();

  GameModeServices s_;
  kx::bridge::ArDevice device_;
  std::optional<QString> autoStartService_;
  bool closed_ = false;

  std::optional<NetworkProtocolConfig> steamVRConfig_;
  std::optional<MouseEventHandlerConfig> mouseEventHandlerConfig_;
  std::optional<NetworkProtocolConfig> opentrackConfig_;
  std::optional<NetworkProtocolConfig> webSocketHandlerConfig_;
  std::optional<SteamVrDriverResult> driverInfo_;
};

}  // namespace kx::game_mode
