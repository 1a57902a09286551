#pragma once
// The connection view's state (`GameModeConnectionView`): the screen of one
// running pose-server handler. It starts the renderer in the handler's
// server mode, follows the renderer link and the glasses' events, sends
// calibration and recenter commands, edits the per-axis IMU configuration,
// and stops the renderer however the view goes away.
//
// Thread: the UI thread. Steps of the IMU section that end after close()
// change nothing and show nothing.

#include <array>
#include <map>
#include <optional>

#include <QMetaObject>
#include <QObject>
#include <QString>

#include "bridge/records.hpp"
#include "game_mode/gaming_mode_state.hpp"
#include "app_common/ui.hpp"
#include "game_mode/ui.hpp"

namespace kx::game_mode {

/// The renderer link of `ZiVivazService` and the hotkeys of `HotkeyService`.
class RendererLink : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  /// Completes once the renderer process has started or the start failed
  /// (the service reports its own "ZiVivazError: " then and completes normally).
  virtual app::Task<app::Status> startArServer(AppFeatures feature, kx::bridge::ArDevice device, ArServerType type,
                                              ArServerArgs args) = 0;
  /// Stops a running renderer and clears the link's state flags; not waited for.
  virtual void stopZiVivazProcessIfRunning() = 0;
  /// Sends one message; errors are logged by the service.
  virtual void sendMessageToZiVivaz(const kx::bridge::ServerMessage& message) = 0;
  /// `ZiVivazService::isConnected` and `isStarting`.
  virtual bool isConnected() const = 0;
  virtual bool isStarting() const = 0;

 signals:
  void connectedChanged(bool connected);
  void startingChanged(bool starting);
  /// `ZiVivazService::fusionEvents`.
  void fusionEvent(const kx::bridge::FusionEvent& event);
  /// `HotkeyService::hotKeyActionStream`.
  void hotKeyAction(kx::bridge::HotKeyAction action);
};

/// `ImuConfigPersistent` of the native services library.
class ImuConfigStore {
 public:
  virtual ~ImuConfigStore() = default;
  virtual app::Task<app::Result<kx::bridge::ImuConfig>> getConfigValue() = 0;
  virtual app::Task<app::Status> saveConfigValue(kx::bridge::ImuConfig config) = 0;
  virtual app::Task<app::Status> revertToDefaultConfig() = 0;
};

/// The pages the connection view opens, and its own closing.
class ConnectionNavigator {
 public:
  virtual ~ConnectionNavigator() = default;
  virtual void openImuFilterSelection() = 0;
  virtual void openManageHotkey() = 0;
  /// Back to the game mode screen.
  virtual void closeView() = 0;
};

namespace connection_text {
inline const QString kConnected = QStringLiteral("Connected");
inline const QString kConnecting = QStringLiteral("Connecting");
inline const QString kConnectingToServer = QStringLiteral("Connecting to glasses server...");
inline const QString kWaitingForGlasses = QStringLiteral("Waiting for glasses connection...");
inline const QString kServerNotConnected = QStringLiteral("Glasses server not connected, try restarting the app");
inline const QString kServerDisconnected = QStringLiteral("Glasses server disconnected, try restarting the app");
}  // namespace connection_text

enum class ImuAxis { yaw, pitch, roll };
inline constexpr std::array<ImuAxis, 3> kImuAxes{ImuAxis::yaw, ImuAxis::pitch, ImuAxis::roll};
/// "yaw", "pitch", "roll".
QString axisKey(ImuAxis axis);
/// "Yaw", "Pitch", "Roll".
QString axisTitle(ImuAxis axis);

class ConnectionState : public QObject {
  Q_OBJECT
 public:
  /// What the calibration section shows.
  enum class CalibrationPanel { waiting, progress, ready, complete };

  /// The edits of one axis row; absent means "not edited".
  struct AxisEdit {
    std::optional<double> sensitivity;
    std::optional<double> adjustment;
    std::optional<QString> source;
    std::optional<bool> invert;
    std::optional<bool> enabled;
    bool expanded = false;
  };

  ConnectionState(RendererLink& link, ImuConfigStore& imu, app::Ui& ui, ConnectionNavigator& navigator,
                  kx::bridge::ArDevice device, ConnectionRequest request, QObject* parent = nullptr);
  ~ConnectionState() override;

  /// Subscribes and starts watching the renderer link.
  void open();
  /// After the first frame: starts the renderer and loads the IMU configuration.
  void onFirstFrame();
  /// The view goes away, however: the renderer stops.
  void close();

  // --- what the view shows ---------------------------------------------------------------
  QString title() const { return QString::fromStdString(device_.name); }
  const ConnectionRequest& request() const { return request_; }
  bool connected() const { return glassesName_.has_value() && link_.isConnected(); }
  bool calibrating() const { return calibrating_ && progress_ > 0; }
  QString statusChip() const { return connected() ? connection_text::kConnected : connection_text::kConnecting; }
  /// "Calibrated" / "Not Calibrated" while connected.
  std::optional<QString> calibrationBadge() const;
  CalibrationPanel calibrationPanel() const;
  /// The line beside the spinner while not connected.
  QString waitingLine() const;
  /// The progress as a whole percentage: 0.999 shows "99%".
  QString progressText() const;
  double progress() const { return progress_; }
  const std::optional<QString>& glassesName() const { return glassesName_; }

  // --- commands ----------------------------------------------------------------------------
  void sendCommand(const kx::bridge::FusionCommand& command);
  void startCalibration() { sendCommand(kx::bridge::fusion_command::StartCalibration{}); }
  void stopCalibration() { sendCommand(kx::bridge::fusion_command::StopCalibration{}); }
  void resetCalibration() { sendCommand(kx::bridge::fusion_command::ResetCalibration{}); }
  void recenter() { sendCommand(kx::bridge::fusion_command::Recenter{}); }
  void openHeadTracking() { navigator_.openImuFilterSelection(); }
  void openHotkeys() { navigator_.openManageHotkey(); }
  /// "Stop Handler" (and a lost link): stops the renderer and closes the view.
  void stopHandler();

  // --- the IMU configuration ---------------------------------------------------------------
  static double clampSensitivity(double value);
  static double clampAdjust(double value);
  bool loading() const { return loading_; }
  bool updating() const { return updating_; }
  const std::optional<kx::bridge::ImuConfig>& loadedConfig() const { return loaded_; }
  const AxisEdit& edit(ImuAxis axis) const { return edits_.at(axis); }
  /// Shown values of a row: the edits through the clamps, with their fallbacks.
  double shownSensitivity(ImuAxis axis) const;
  double shownAdjustment(ImuAxis axis) const;
  QString shownSource(ImuAxis axis) const;
  bool shownInvert(ImuAxis axis) const { return edit(axis).invert.value_or(false); }
  bool shownEnabled(ImuAxis axis) const { return edit(axis).enabled.value_or(true); }
  void setSensitivity(ImuAxis axis, double value);
  void setAdjustment(ImuAxis axis, double value);
  void setSource(ImuAxis axis, const QString& source);
  void setInvert(ImuAxis axis, bool value);
  void setEnabled(ImuAxis axis, bool value);
  void setExpanded(ImuAxis axis, bool value);
  kx::bridge::ImuConfigItem buildImuConfigItem(ImuAxis axis) const;

  void loadImuConfig();
  void updateImuConfig();
  void resetImuConfig();

 signals:
  void changed();

 private:
  void onFusionEvent(const kx::bridge::FusionEvent& event);
  void onHotKeyAction(kx::bridge::HotKeyAction action);
  void watchLink();
  app::Task<void> startConnection();
  void disconnectGlasses();
  void rebuild();
  /// Touch nothing of the state once it is gone. True when the
  /// configuration was read while the view was open.
  app::Task<bool> loadImuConfigNow();
  app::Task<void> saveImuConfig();
  app::Task<void> revertImuConfig();

  RendererLink& link_;
  ImuConfigStore& imu_;
  app::Ui& ui_;
  ConnectionNavigator& navigator_;
  kx::bridge::ArDevice device_;
  ConnectionRequest request_;

  bool closed_ = false;
  QMetaObject::Connection watcher_;
  std::vector<QMetaObject::Connection> subscriptions_;

  std::optional<QString> glassesName_;
  bool calibrating_ = false;
  bool calibrated_ = false;
  double progress_ = 0;

  std::optional<kx::bridge::ImuConfig> loaded_;
  bool loading_ = false;
  bool updating_ = false;
  std::map<ImuAxis, AxisEdit> edits_{{ImuAxis::yaw, {}}, {ImuAxis::pitch, {}}, {ImuAxis::roll, {}}};
};

}  // namespace kx::game_mode
