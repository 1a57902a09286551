#pragma once
// DeepLinkService: links of the URL scheme kelmoxr. The product registers
// itself as the user's handler of such links at every start; a link (the
// one the program was started with, or one a later launch hands over) is
// handled after the next frame: a host containing "steamvr" opens game mode
// with its SteamVR service starting, one containing "webxr" with its WebXR
// service starting, for the selected glasses (or the first real ones to
// turn up within 10 attempts, a second apart). Nothing starts while a
// renderer runs or is starting.
//
// Thread: the event loop's thread only.

#include <QString>

#include <memory>
#include <optional>

#include "app_common/clock.hpp"
#include "app_common/task.hpp"
#include "app_common/ui.hpp"
#include "app_services/desktop_host.hpp"
#include "bridge/records.hpp"

namespace kx::app {

class ZiVivazService;
class BridgeService;

class DeepLinkService {
 public:
  static constexpr const char* kScheme = "kelmoxr";
  /// Attempts to find real glasses before giving up.
  static constexpr int kDeviceAttempts = 10;

  DeepLinkService(DeepLinkPlugin& plugin, Navigation& navigation, Ui& ui, Clock& clock)
      : plugin_(plugin), navigation_(navigation), ui_(ui), clock_(clock) {}
  ~DeepLinkService() { *alive_ = false; }
  DeepLinkService(const DeepLinkService&) = delete;
  DeepLinkService& operator=(const DeepLinkService&) = delete;

  /// The services created after this one.
  void attach(ZiVivazService& ziVivaz, BridgeService& bridge) {
    ziVivaz_ = &ziVivaz;
    bridge_ = &bridge;
  }

  /// Schedules the initial link, follows later links, registers the scheme.
  void init();
  void _registerWindowsUrlSchemeIfRequired();

  Task<void> _handleDeepLink(QString link);
  Task<void> _startSteamVR() { return startService("steamvr", "Starting SteamVR"); }
  Task<void> _startWebXR() { return startService("webxr", "Starting WebXR"); }
  /// Shows "Already connected, please stop this first" and answers true
  /// while the renderer is connected or starting, or a renderer of this
  /// application still runs.
  bool isArServerAlreadyActive();
  /// The selected glasses (the virtual device counts as none), else the
  /// first real ones listed within the attempts; none after showing "No
  /// device connected, please connect a device".
  Task<std::optional<bridge::ArDevice>> _getSelectedDevice();

 private:
  Task<void> startService(QString word, QString logLine);
  void scheduleAfterNextFrame(const QString& link);

  DeepLinkPlugin& plugin_;
  Navigation& navigation_;
  Ui& ui_;
  Clock& clock_;
  ZiVivazService* ziVivaz_ = nullptr;
  BridgeService* bridge_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::app
