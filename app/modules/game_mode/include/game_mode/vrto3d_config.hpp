#pragma once
// VRto3D's configuration file "default_config.json" and the service that
// reads and writes it (`Vrto3dJsonManager`).
//
// The file holds exactly the 33 keys of the default table, in its order;
// every write drops any other key. Whole numbers are JSON integers, reals
// JSON numbers written with a fraction (1.0, 0.011); the two never stand in
// for each other when the file is read. The file is written with four
// spaces per level and no final line break, through a temp file renamed
// over the old one.
//
// Thread: the UI thread; every operation reads the file again (no cache).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "common_qor/json/value.hpp"
#include "app_common/result.hpp"
#include "game_mode/steamvr_driver_info.hpp"

namespace kx::game_mode {

/// The command VRto3D runs when SteamVR starts, to open game mode's SteamVR
/// handler through the application's URL scheme. Kept as VRto3D expects it.
inline const QString kAutoLaunchCommand = QStringLiteral("start kelmoxr://steamvr");
inline const QString kVrto3dConfigFileName = QStringLiteral("default_config.json");

struct VrTo3dUserSetting {
  std::optional<QString> user_load_key;
  std::optional<QString> user_store_key;
  std::optional<QString> user_key_type;
  std::optional<double> user_depth;
  std::optional<double> user_convergence;

  /// Keys in the order user_convergence, user_depth, user_key_type,
  /// user_load_key, user_store_key; absent values as null.
  kx::json::Value toJson() const;
  friend bool operator==(const VrTo3dUserSetting&, const VrTo3dUserSetting&) = default;
};

struct VrTo3dConfig {
  std::optional<std::int64_t> window_width;
  std::optional<std::int64_t> window_height;
  std::optional<std::int64_t> render_width;
  std::optional<std::int64_t> render_height;
  std::optional<double> hmd_height;
  std::optional<double> hmd_x;
  std::optional<double> hmd_y;
  std::optional<double> hmd_yaw;
  std::optional<double> aspect_ratio;
  std::optional<double> fov;
  std::optional<double> depth;
  std::optional<double> convergence;
  bool async_enable = false;
  bool disable_hotkeys = false;
  bool tab_enable = false;
  std::int64_t framepack_offset = 0;
  bool reverse_enable = false;
  bool vd_fsbs_hack = false;
  bool dash_enable = false;
  bool auto_focus = true;
  std::optional<double> display_latency;
  std::optional<double> display_frequency;
  std::optional<std::int64_t> display_index;
  bool pitch_enable = false;
  bool yaw_enable = false;
  bool use_open_track = true;
  std::int64_t open_track_port = 4242;
  std::optional<QString> launch_script;
  std::optional<QString> pose_reset_key;
  std::optional<QString> ctrl_toggle_key;
  std::optional<QString> ctrl_toggle_type;
  std::optional<double> pitch_radius;
  std::optional<double> ctrl_deadzone;
  std::optional<double> ctrl_sensitivity;
  std::vector<VrTo3dUserSetting> user_settings;

  /// window_width, window_height, then the 33 keys in table order; absent
  /// values as null, except launch_script, which is "" when absent.
  kx::json::Value toJson() const;
  friend bool operator==(const VrTo3dConfig&, const VrTo3dConfig&) = default;
};

/// The file's text: four-space indentation, one member or element per line,
/// reals always with a fraction, no final line break.
std::string writeVrto3dJson(const kx::json::Value& value);

class Vrto3dJsonManager {
 public:
  explicit Vrto3dJsonManager(const SteamVrDriverInfoSource& driverInfo) : driverInfo_(driverInfo) {}

  /// Resolves the folder and creates it when missing (once, at start-up).
  app::Status init();
  /// Takes the configuration folder of the current driver info; creates nothing.
  void loadVrto3dConfigPath();
  static app::Status createFolderIfNotExist(const QString& folder);
  const QString& folder() const { return vrto3dFolder_; }
  QString filePath() const;

  /// The file's object, or none when it is missing, unreadable, not JSON or
  /// not an object.
  std::optional<kx::json::Value> readJsonFromFile() const;
  /// Replaces the file with the object's text; fails when the folder is missing.
  app::Status writeJsonToFile(const kx::json::Value& object) const;

  /// The default table (a fresh object on every call).
  static kx::json::Value defaultConfig();
  /// The 33 keys in table order: the argument's value where it has the key
  /// (even null), else the default. Every other key is dropped.
  static kx::json::Value reorderFillJson(const kx::json::Value& object);

  /// The whole configuration, defaults filled in; an empty user_settings list
  /// when the file has none. A key of the wrong kind fails the load.
  app::Result<VrTo3dConfig> loadCompleteConfigFromJson() const;
  /// Lays the record's non-null members over the file's object and writes the
  /// 33 keys back in order (an unreadable file is replaced).
  app::Status saveParamsToJson(const VrTo3dConfig& config) const;
  app::Status resetToDefaults() const;

  app::Result<bool> isAutoLaunchEnabled() const;
  app::Status setAutoLaunchEnabled(bool enabled) const;
  /// Forces what connects VRto3D to the SteamVR handler: the OpenTrack port,
  /// OpenTrack on, the display index. Writes only when something differs.
  app::Status setDefaultKelmoXRSettings(std::int64_t displayIndex, std::int64_t port) const;

 private:
  const SteamVrDriverInfoSource& driverInfo_;
  QString vrto3dFolder_;
};

}  // namespace kx::game_mode
