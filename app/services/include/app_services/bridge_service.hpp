#pragma once
// BridgeService: the control application's view of the hardware: the
// glasses, the monitors (physical, virtual desktops and the glasses' own
// display), the glasses display chosen per glasses model, the picked
// capture targets, and the rendering windows a workspace shows. It also
// holds the native library's service objects the other services use.
//
// Thread: the event loop's thread only. Every change publishes a new list.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include "app_common/observable.hpp"
#include "app_common/task.hpp"
#include "app_common/ui.hpp"
#include "app_services/screen_watcher.hpp"
#include "app_services/storage_service.hpp"
#include "bridge/native_lib.hpp"

namespace kx::app {

using bridge::ArDevice;
using bridge::RenderingWindow;
using bridge::UsbDevice;

class ZiVivazService;
class VirtualDisplayService;

/// Monitors as a refresh reports them, keeping the properties (enabled,
/// capture resolution and rate) of every monitor already known by id.
std::vector<RenderingWindow> mergeMonitors(const std::vector<RenderingWindow>& known,
                                           const std::vector<RenderingWindow>& reported);
bool isDisplay(const RenderingWindow& w);
/// A picked capture target as a rendering window (3840 x 2160 when the
/// picker gave no size; enabled, captured at 1080p and 60 fps).
RenderingWindow renderingWindowFromTarget(const bridge::Target& target);

class BridgeService {
 public:
  BridgeService(StorageService& storage, ZiVivazService& ziVivaz, Ui& ui, Navigation& navigation,
                ScreenWatcher& screens);
  ~BridgeService();
  BridgeService(const BridgeService&) = delete;
  BridgeService& operator=(const BridgeService&) = delete;

  void attach(VirtualDisplayService& virtualDisplays) { virtualDisplays_ = &virtualDisplays; }

  /// Creates the native service objects, follows the glasses list and the
  /// display changes, reads the known monitor names, reads devices and
  /// monitors once and installs the two effects that keep the selection
  /// consistent.
  Task<Status> init();

  // --- state
  Observable<std::vector<ArDevice>> arDevices;
  Observable<std::optional<ArDevice>> selectedDevice;
  Observable<std::optional<RenderingWindow>> selectedMonitor;
  Observable<std::vector<RenderingWindow>> availableMonitors;
  Observable<std::vector<RenderingWindow>> pickedTargets;
  /// The desktops a workspace shows: every available monitor except the
  /// glasses display (empty where virtual displays cannot be added).
  Observable<std::vector<RenderingWindow>> ziVivazRenderingWindows;
  QStringList knownMonitorNames;

  // --- native service objects
  bridge::GlassesService glassesService;
  bridge::VirtualDisplay virtualDisplay;
  bridge::CaptureTargetService captureTargetService;
  bridge::ImuConfigPersistent imuConfigPersistent;
  bridge::VigemService vigemService;

  // --- operations
  Task<Status> refreshAvailableMonitors();
  Task<Result<std::vector<ArDevice>>> refreshArDevices();
  Task<Result<ArDevice>> loadVirtualGlasses();
  Task<Result<ArDevice>> loadRemoteDevice(QString address);
  Task<Result<std::vector<UsbDevice>>> listUsbDevices();
  std::optional<RenderingWindow> loadSelectedDisplayForGlasses(const ArDevice& device);
  void setSelectedDisplayForGlasses(const ArDevice& device, std::optional<RenderingWindow> window);
  /// The glasses display as listed now and its position (from 1) in the
  /// system's monitor list.
  Task<Result<std::optional<std::pair<RenderingWindow, int>>>> getDisplayIndexForGlasses(ArDevice device);
  void disconnectDevice(const ArDevice& device);
  Task<Status> pickTarget();
  Task<void> removeRenderingWindow(RenderingWindow window);
  Task<void> removeAllPickedTargets();
  void updateRenderingWindow(const RenderingWindow& window);
  int getRenderingWindowIndex(const RenderingWindow& window) const;
  Task<Status> runCommandAsAdmin();

  /// The device list pushed by the native library.
  void _glassesUsbListener(const std::vector<ArDevice>& devices);

 private:
  void recomputeRenderingWindows();
  void checkSelectedMonitor();
  void checkRendererStop();

  StorageService& storage_;
  ZiVivazService& ziVivaz_;
  Ui& ui_;
  Navigation& navigation_;
  ScreenWatcher& screens_;
  VirtualDisplayService* virtualDisplays_ = nullptr;
  bridge::Stream<std::vector<ArDevice>> devicesStream_;
  QObject context_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::app
