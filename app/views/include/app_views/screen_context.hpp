#pragma once
// What the control application's screens work with: the services, the
// desktop facilities they reach beyond the services, and the screens of
// other parts of the application that the dashboards open by name.
//
// One ScreenContext lives as long as the main window; every screen keeps a
// reference to it.
//
// Thread: the GUI thread only.

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app_common/network_info.hpp"
#include "app_common/process.hpp"
#include "app_services/app_services.hpp"
#include "app_services/permission_checks.hpp"
#include "app_ui/desktop.hpp"
#include "app_ui/link_buttons.hpp"

namespace kx::app {

/// The USB devices the native glasses service sees, and its JSON form of
/// them.
class UsbDeviceSource {
 public:
  virtual ~UsbDeviceSource() = default;
  virtual Task<Result<std::vector<UsbDevice>>> listUsbDevices() = 0;
  virtual Task<Result<QString>> usbDevicesToJson(std::vector<UsbDevice> devices) = 0;
};

/// Through BridgeService and the native library.
class NativeUsbDeviceSource final : public UsbDeviceSource {
 public:
  explicit NativeUsbDeviceSource(BridgeService& bridge) : bridge_(bridge) {}
  Task<Result<std::vector<UsbDevice>>> listUsbDevices() override;
  Task<Result<QString>> usbDevicesToJson(std::vector<UsbDevice> devices) override;

 private:
  BridgeService& bridge_;
};

/// What a feature screen is opened with.
struct FeatureScreenArgs {
  std::optional<ArDevice> device;
  /// The workspace screen: the custom (advanced) setup.
  bool isAdvancedSetup = false;
  QMap<QString, QString> queryParameters;
};

/// Screens of other parts of the application, built by name.
class FeatureScreens {
 public:
  using Builder = std::function<QWidget*(const FeatureScreenArgs&)>;
  static constexpr const char* kArView = "ar-view";
  static constexpr const char* kWebXrView = "webxr-view";
  static constexpr const char* kGamingModeView = "gaming-mode-view";
  static constexpr const char* kManageEnvironment = "manage-environment";
  static constexpr const char* kGamepadView = "gamepad-view";

  void set(const QString& name, Builder builder) { builders_[name] = std::move(builder); }
  bool has(const QString& name) const { return builders_.count(name) != 0; }
  /// The screen, or null (logged) when no part registered one.
  QWidget* build(const QString& name, const FeatureScreenArgs& args) const;

 private:
  std::map<QString, Builder> builders_;
};

struct ScreenContext {
  AppServices& services;
  PermissionChecks& permissions;
  NetworkInfo& network;
  DesktopLinks& links;
  SaveLocationPicker& saveLocations;
  UsbDeviceSource& usb;
  /// Programs the screens run (which, pkexec, tccutil).
  ProcessRunner& runner;
  ProductLinks product;
  /// The support prompt's decision and dialog (UserFeedbackService); none
  /// shows nothing.
  std::function<void(QWidget* context)> showRatingDialogIfNeeded;
  FeatureScreens features;

  Ui& ui() const { return services.platform.ui; }
  Clock& clock() const { return services.platform.clock; }
  QString appVersion() const { return services.app.version(); }
};

}  // namespace kx::app

/// Pages that pick a monitor close with it as their outcome.
Q_DECLARE_METATYPE(kx::bridge::RenderingWindow)
