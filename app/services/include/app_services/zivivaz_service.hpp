#pragma once
// ZiVivazService: the control application's single owner of the renderer
// program. It starts the renderer for the workspace or as a pose server
// with the renderer's command line, watches its output and exit, kills a
// renderer left over from an earlier run, stops it, picks the GPU back end
// (probing the renderer once), runs the workspace start flows, and keeps
// the link to the renderer through the native library's socket service.
//
// Thread: the event loop's thread only. Operations are coroutines that
// interleave at their waits; the renderer's output and exit arrive as
// events on the same loop.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app_common/broadcast.hpp"
#include "app_common/clock.hpp"
#include "app_common/observable.hpp"
#include "app_common/process.hpp"
#include "app_common/task.hpp"
#include "app_common/ui.hpp"
#include "app_services/analytics_service.hpp"
#include "app_services/camera_permission.hpp"
#include "app_services/desktop_host.hpp"
#include "app_services/file_service.hpp"
#include "app_services/storage_service.hpp"
#include "bridge/native_lib.hpp"
#include "common_qor/json/value.hpp"

namespace kx::app {

using bridge::ArDeviceType;
using bridge::ArServerType;
using bridge::CliArgs;
using bridge::ClientMessage;
using bridge::FusionEvent;
using bridge::GlassesSettingsState;
using bridge::RenderingWindow;
using bridge::ServerMessage;
using bridge::VirtualDisplayConfig;

class BridgeService;
class VirtualDisplayService;

/// The named options of a free-setup start.
struct FreeSetupOptions {
  std::optional<QString> ziVivazDisplaySetup;
  std::optional<std::pair<int, int>> fixedRowColumn;
  std::optional<std::vector<RenderingWindow>> monitors;
  bool useNative3Dof = false;
};

/// The pose server's sub-command word ("mouse", "udp", "web-socket").
QString serverCommandWord(ArServerType type);

class ZiVivazService {
 public:
  struct Deps {
    StorageService& storage;
    FileService& files;
    AnalyticsService& analytics;
    Ui& ui;
    Clock& clock;
    ProcessRunner& runner;
    ProcessKiller& killer;
    CameraPermission& camera;
  };

  explicit ZiVivazService(Deps deps);
  ~ZiVivazService();
  ZiVivazService(const ZiVivazService&) = delete;
  ZiVivazService& operator=(const ZiVivazService&) = delete;

  /// The services created after this one.
  void attach(BridgeService& bridge, VirtualDisplayService& virtualDisplays);
  /// The displays and the main window, for the renderer's "bring the app to
  /// the current display".
  void attachWindow(ScreenInfoPlugin& screens, WindowControl& window) {
    screens_ = &screens;
    window_ = &window;
  }

  // --- state -----------------------------------------------------------------------
  Observable<bool> isConnected{false};
  Observable<bool> isStarting{false};
  Observable<bool> isCalibrating{false};
  Observable<std::vector<ImmersiveAsset>> immersiveAssets;
  Observable<std::optional<GlassesSettingsState>> glassesSettings;
  /// `enable_stat` of the Zembra configuration; off once a report succeeded.
  bool enableStatReport = true;
  /// Every glasses event the renderer sends, after the step that received it.
  Broadcast<FusionEvent>& fusionEvents() { return fusionEvents_; }
  /// The exit code of each renderer that ended by itself (not stopped by
  /// this service) while it was the current one.
  Broadcast<int>& rendererExits() { return rendererExits_; }

  // --- renderer link ----------------------------------------------------------------
  /// Creates the socket service, follows the renderer's messages, refreshes
  /// the immersive assets, keeps them stored, and starts the server after
  /// 1 s (not awaited).
  Task<Status> init();
  Task<void> _startIpcServer();
  void _handleClientMessage(const ClientMessage& message);
  /// Asks a connected renderer to report its glasses settings (they arrive
  /// as GlassesSettingsChanged); nothing without a renderer.
  void syncGlassesSettingsFromZiVivaz();

  // --- renderer process ---------------------------------------------------------------
  Task<void> startArServer(AppFeatures feature, ArDevice device, ArServerType server,
                           std::shared_ptr<const ArServerArgs> args);
  Task<Status> _startZiVivazProcess(std::optional<ArDeviceType> deviceType, std::optional<QString> cliArgsJson,
                                    std::optional<ArServerType> server = std::nullopt,
                                    std::shared_ptr<const ArServerArgs> serverArgs = nullptr,
                                    bool useNative3Dof = false);
  Task<Result<QStringList>> _getZiVivazCommand(std::optional<ArDeviceType> deviceType,
                                               std::optional<QString> cliArgsJson,
                                               std::optional<ArServerType> server = std::nullopt,
                                               std::shared_ptr<const ArServerArgs> serverArgs = nullptr,
                                               bool useNative3Dof = false);
  static bool _ensureExecutable(const QString& path);
  Task<void> stopZiVivazProcessIfRunning(bool resetUi = true);
  /// Hands the message to the socket service; failures are logged only.
  Task<void> sendMessageToZiVivaz(ServerMessage message);

  Task<bool> _getResolvedUseVulkan();
  Task<std::optional<SupportedGpuBackends>> _getSupportedGpuBackends();
  Task<std::optional<json::Value>> _checkGpuBackend();

  /// The id of the renderer started last, while it runs.
  std::optional<qint64> currentRendererPid() const;
  /// Renderer processes of this application that have not exited yet.
  std::size_t liveRendererCount() const { return live_.size(); }

  // --- workspace start flows ---------------------------------------------------------------
  Task<void> startFixedSetupZiVivaz(DisplayFixedSetupType layout, std::pair<std::uint32_t, std::uint32_t> resolution,
                                    bool useNative3Dof);
  Task<void> startFreeSetupZiVivaz(AppFeatures feature, FreeSetupOptions options = {});
  Task<void> startWithDisplayCount(std::pair<QString, std::vector<RenderingWindow>> setup);
  Task<void> startZiVivazCore(AppFeatures feature, ArDevice device, CliArgs args);

  /// The displays to show, none after a failure that was shown; an error
  /// when fewer displays of the size exist after adding.
  Task<Result<std::optional<std::vector<RenderingWindow>>>> _createRequiredDisplays(std::uint32_t width,
                                                                                    std::uint32_t height, int count);
  Task<Result<std::optional<std::vector<RenderingWindow>>>> _createRequiredDisplaysFromRenderingWindows(
      std::vector<RenderingWindow> wanted);
  Task<Result<std::optional<RenderingWindow>>> _addDisplayWithRetry(VirtualDisplayConfig config,
                                                                    bool mustReturnRenderingWindow = false);
  std::vector<RenderingWindow> getAvailableVirtualDisplaysOfSameSize(std::uint32_t width, std::uint32_t height) const;
  void _refreshImmersiveAssets();
  Task<bool> requestCameraPermissionForPassthroughMode();

  bridge::SocketService* socketService() { return socket_ ? &*socket_ : nullptr; }

 private:
  void _handleZiVivazProcess(std::shared_ptr<ChildProcess> process);
  void onRendererExit(qint64 pid, int exitCode);
  Task<Status> startFreeSetupSteps(AppFeatures feature, FreeSetupOptions options);
  Task<Status> fixedSetupSteps(DisplayFixedSetupType layout, std::pair<std::uint32_t, std::uint32_t> resolution,
                               bool useNative3Dof);
  Task<Status> coreSteps(AppFeatures feature, ArDevice device, CliArgs args);
  Task<Status> arServerSteps(ArDevice device, ArServerType server, std::shared_ptr<const ArServerArgs> args);
  /// Marks `chosen` enabled, there and in the monitor list (every other
  /// monitor disabled).
  void markEnabled(std::vector<RenderingWindow>& chosen);

  Deps d_;
  BridgeService* bridge_ = nullptr;
  ScreenInfoPlugin* screens_ = nullptr;
  WindowControl* window_ = nullptr;
  Broadcast<FusionEvent> fusionEvents_;
  Broadcast<int> rendererExits_;
  VirtualDisplayService* virtualDisplays_ = nullptr;
  std::optional<bridge::SocketService> socket_;
  bridge::Stream<ClientMessage> messages_;
  std::shared_ptr<ChildProcess> current_;
  std::vector<std::shared_ptr<ChildProcess>> live_;
  QObject context_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::app
