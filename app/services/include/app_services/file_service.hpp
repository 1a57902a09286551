#pragma once
// Where the control application finds its companion files and the user's
// folders, and the few operating-system facilities it reaches directly:
// opening a folder, the library search path of the glasses SDK library, the
// Steam and VRto3D folders, the udev rules and the build's capabilities.
//
// Linux stand-ins: the renderer is "binaries/tarvel" and the glasses SDK
// library "binaries/libglasses.so" beside the host program; the library
// search path is LD_LIBRARY_PATH, which the renderer inherits; Steam's
// folder comes from Steam's own links in the home folder instead of the
// registry.
//
// Thread: the event loop's thread only.

#include <QString>

#include <memory>
#include <optional>

#include "app_common/app_service.hpp"
#include "app_common/paths.hpp"
#include "app_common/process.hpp"
#include "app_common/ui.hpp"
#include "bridge/app_enums.hpp"

namespace kx::app {

/// Build flags read by the services and screens.
struct Capabilities {
  static constexpr bool isWindowsArm = false;  // not Windows
  static constexpr bool canAddVirtualDisplays = !isWindowsArm;
  static constexpr bool canAddVirtualDisplayName = false;
  static constexpr bool canAutoDeleteVirtualDisplays = false;
  static constexpr bool canUseGamepadServer = true;
  static constexpr bool needsMoreDashboard = true;
  static constexpr bool supportsPickedTargets = false;
  static constexpr bool supportsSteamVR = true;
};

/// The glasses SDK library's location.
class ZembraSdk {
 public:
  static constexpr const char* kLibraryName = "libglasses.so";
  /// `folder` (relative to the program's folder unless absolute) +
  /// the library name. The first call in the process adds the folder to the
  /// library search path.
  static QString sdkPath(const QString& executableFolder, const QString& folder);
  /// Puts `folder` first on LD_LIBRARY_PATH, which the renderer inherits.
  static void _addDllDirectory(const QString& folder);
};

class FileService {
 public:
  FileService(PlatformPaths& paths, ProcessRunner& runner, Ui& ui, QString rendererBaseName = "tarvel");
  ~FileService();
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  /// Fixes the cache and documents folders and the glasses SDK library path,
  /// and registers the licence notices of the shipped components.
  void init();

  QString executableFolder() const { return executableFolder_; }
  /// The folder of the renderer and the glasses SDK library.
  QString windowsDllFolderPath() const;
  QString ziVivazBinary() const;
  /// The renderer's own assets ("--zivivaz-assets").
  QString rendererAssetsFolder() const;
  /// Immersive assets that the user added.
  QString ziVivazAssetsPath() const;
  QString glassesSdkLibraryPath() const { return sdkPath_; }
  /// The virtual game pad driver's installer beside the program
  /// ("virtual_gamepad_driver/vigembus_installer").
  QString virtualGamepadDriverPath() const {
    return executableFolder_ + "/virtual_gamepad_driver/vigembus_installer";
  }
  std::optional<QString> documentsFolder() const { return documents_; }
  std::optional<QString> cacheFolder() const { return cache_; }
  /// executable folder + "/lib/" + `fileName` (files of the Linux package).
  QString linuxPackageFile(const QString& fileName) const { return executableFolder_ + "/lib/" + fileName; }

  /// Creates the folder when missing and shows it in the file browser;
  /// failures are shown ("Failed to open folder: " + path) unless the
  /// service is gone by the time the file browser ends.
  Task<void> openFolder(QString path);

  PlatformPaths& paths() { return paths_; }

 private:
  PlatformPaths& paths_;
  ProcessRunner& runner_;
  Ui& ui_;
  QString rendererBaseName_;
  QString executableFolder_;
  std::optional<QString> cache_;
  std::optional<QString> documents_;
  QString sdkPath_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// The udev rules that let the renderer open the glasses.
class LinuxRuleManager {
 public:
  static constexpr const char* kRulesFileName = "70-kelmoxr-drivers.rules";
  static constexpr const char* kRulesFolder = "/etc/udev/rules.d";
  LinuxRuleManager(FileService& files, ProcessRunner& runner) : files_(files), runner_(runner) {}

  /// The application's own copy of the rules.
  QString rulesFile() const { return files_.linuxPackageFile(kRulesFileName); }
  /// Where udev reads them.
  static QString installedRulesFile() { return QString(kRulesFolder) + "/" + kRulesFileName; }
  QString manualRulesInstallCommand() const;
  Task<bool> hasPkexec();
  /// Copies the rules into place through pkexec; false when the copy is
  /// missing, refused or failed.
  Task<bool> installRules();

  /// `text` in single quotes for a POSIX shell.
  static QString shellQuote(const QString& text);

 private:
  FileService& files_;
  ProcessRunner& runner_;
};

/// Resets a macOS privacy permission of this application (macOS builds).
Task<void> revokeMacPermission(bridge::MacPermission permission, ProcessRunner& runner, const AppService& app);
/// "Accessibility" or "ScreenCapture".
QString macPermissionServiceName(bridge::MacPermission permission);

}  // namespace kx::app
