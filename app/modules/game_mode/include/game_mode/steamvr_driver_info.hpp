#pragma once
// Where SteamVR's drivers folder, the VRto3D driver, its version and its
// configuration folder lie (`SteamVrDriverResult`), found in the Steam
// folders of the Linux user: ~/.steam/steam or ~/.local/share/Steam, and the
// Steam library that holds SteamVR (steamapps/libraryfolders.vdf).

#include <optional>

#include <QString>

#include "game_mode/semver.hpp"

namespace kx::game_mode {

struct SteamVrDriverResult {
  /// <library>/steamapps/common/SteamVR/drivers; absent without a Steam folder.
  std::optional<QString> steamvrDriverPath;
  /// <drivers>/vrto3d when that folder exists: the driver is installed exactly then.
  std::optional<QString> vrto3dPath;
  std::optional<SemVer> vrto3dVersion;
  /// Folder of VRto3D's default_config.json.
  QString vrto3dConfigPath;

  static SteamVrDriverResult withConfigPath(const QString& path);
  /// "SteamVrDriverResult(steamvrDriverPath: ..., vrto3dPath: ..., vrto3dVersion: ..., vrto3dConfigPath: ...)",
  /// absent values as null.
  QString toString() const;
};

/// `WindowsRegistry::getSteamVrDriverInfo` of this system: never fails.
class SteamVrDriverInfoSource {
 public:
  virtual ~SteamVrDriverInfoSource() = default;
  virtual SteamVrDriverResult getSteamVrDriverInfo() const = 0;
};

/// The Linux lookup.
///   Steam folder: the first of ~/.steam/steam and ~/.local/share/Steam that exists.
///   SteamVR: the first library of steamapps/libraryfolders.vdf whose
///     steamapps/common/SteamVR exists, else the Steam folder itself.
///   Version: vrto3d/resources/settings/default.vrsettings,
///     "driver_vrto3d"."version_number", lower-cased, every "v" removed, trimmed.
///   Configuration folder: <Steam folder>/config/vrto3d for a driver of major
///     version above 3, else <documents>/My Games/vrto3d.
class SteamFolders final : public SteamVrDriverInfoSource {
 public:
  /// Defaults: the user's home and documents folders.
  explicit SteamFolders(QString home = {}, QString documents = {});
  SteamVrDriverResult getSteamVrDriverInfo() const override;

  /// The library folders named in a libraryfolders.vdf text, in file order.
  static QStringList libraryFolders(const QString& vdfText);

 private:
  QString home_;
  QString documents_;
};

}  // namespace kx::game_mode
