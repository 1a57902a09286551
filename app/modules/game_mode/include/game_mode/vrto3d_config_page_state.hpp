#pragma once
// The VRto3D configuration page's state (`VrTo3dConfigManager`): the fields
// of the driver's configuration file, the SteamVR handler's host and port
// (an embedded host-and-port editor), and the display SteamVR uses. It
// writes only when the user saves, selects a display or resets.
//
// Thread: the UI thread.

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "app_services/bridge_service.hpp"
#include "app_services/storage_service.hpp"
#include "bridge/records.hpp"
#include "game_mode/config_editors.hpp"
#include "game_mode/gaming_mode_state.hpp"
#include "game_mode/vrto3d_config.hpp"

namespace kx::game_mode {

namespace config_page_text {
inline const QString kTitle = QStringLiteral("SteamVR Configuration");
inline const QString kSaved = QStringLiteral("Configuration saved successfully");
inline const QString kReset = QStringLiteral("Configuration reset to defaults");
inline const QString kResetTitle = QStringLiteral("Reset Configuration");
inline const QString kResetQuestion =
    QStringLiteral("Are you sure you want to reset all settings to default values? This action cannot be undone.");
inline const QString kSelectDisplayTitle = QStringLiteral("Select display for SteamVR");
inline const QString kNoDisplay = QStringLiteral("Tap to select display for launching SteamVR");
}  // namespace config_page_text

/// Keeps digits only (whole-number fields).
QString filterWhole(const QString& text);
/// Keeps the longest leading run of digits, at most one point and further
/// digits (real fields): no sign, no exponent.
QString filterReal(const QString& text);

struct ConfigPageServices {
  Vrto3dJsonManager& vrto3dJson;
  app::Ui& ui;
  GameModeNavigator& navigator;
  /// The monitor list and its refresh, the glasses' display and its position.
  kx::app::BridgeService& bridge;
  /// The display stored for a pair of glasses.
  kx::app::StorageService& storage;
  kx::app::FileService& files;
};

class VrTo3dConfigPageState : public QObject {
  Q_OBJECT
 public:
  /// One user-setting card.
  struct UserSettingData {
    std::optional<QString> loadKey;
    std::optional<QString> storeKey;
    std::optional<QString> keyType;
    QString depthText;
    QString convergenceText;
    bool expanded = false;
  };

  VrTo3dConfigPageState(ConfigPageServices services, kx::bridge::ArDevice device, NetworkProtocolConfig config,
                        std::function<void(const NetworkProtocolConfig&)> onSave, QObject* parent = nullptr);

  /// Loads the file and refreshes the monitor list.
  void open();
  void close() { closed_ = true; }

  // --- state bound to the controls -----------------------------------------------------
  bool loading = true;
  bool autoLaunch = false;
  QString renderWidth, renderHeight, hmdHeight, hmdX, hmdY, hmdYaw, aspectRatio, fov, depth, convergence,
      displayLatency, displayFrequency, displayIndex, pitchRadius, ctrlDeadzone, ctrlSensitivity;
  bool asyncEnable = false, disableHotkeys = false, tabEnable = false, reverseEnable = false, vdFsbsHack = false,
       dashEnable = false, autoFocus = true, pitchEnable = false, yawEnable = false;
  bool useOpenTrack = true;
  std::int64_t openTrackPort = 4242;
  std::optional<QString> poseResetKey, ctrlToggleKey, ctrlToggleType;
  std::vector<UserSettingData> userSettings;
  /// The embedded host-and-port form (no buttons; saved through its controller).
  NetworkProtocolConfigEditorState& networkEditor() { return networkEditor_; }

  // --- operations ------------------------------------------------------------------------
  void loadConfig();
  void populateFields(const VrTo3dConfig& config);
  /// The record the page would save now.
  VrTo3dConfig buildConfig() const;
  void saveConfig(bool saveNetworkProtocolConfig = true);
  /// Asks first; only "Reset" goes on.
  void resetToDefaults() { (void)confirmReset(); }
  void openJsonFile();
  /// Completes when the pick is stored, or when there was none.
  app::Task<void> selectDisplayForSteamVR();
  void addUserSetting();
  void removeUserSetting(int index);
  static QString userSettingTitle(int index);
  static QString getUserSettingSubtitle(const UserSettingData& data);
  /// The display card's subtitle.
  QString displayCardSubtitle() const;

 signals:
  void changed();

 private:
  void onNetworkConfigChanged(const NetworkProtocolConfig& config);
  /// Touches nothing of the page once it is gone.
  app::Task<void> confirmReset();
  void rebuild();

  ConfigPageServices s_;
  kx::bridge::ArDevice device_;
  std::function<void(const NetworkProtocolConfig&)> onSave_;
  NetworkProtocolConfigEditorController controller_;
  NetworkProtocolConfigEditorState networkEditor_;
  bool closed_ = false;
};

}  // namespace kx::game_mode
