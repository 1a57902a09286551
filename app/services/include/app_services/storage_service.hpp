#pragma once
// StorageService: every setting of the control application under its fixed
// key, with its default. The store is opened once at start-up; reads come
// from memory, writes reach the disk in the background.
//
// Readers of values stored as JSON drop an unreadable value: they log the
// problem, remove the key and give the default, so the next write stores a
// clean value.
//
// Thread: the event loop's thread only.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "app_common/result.hpp"
#include "app_common/task.hpp"
#include "app_services/setting_types.hpp"
#include "app_services/settings_store.hpp"
#include "bridge/app_enums.hpp"
#include "bridge/records.hpp"

namespace kx::app {

using bridge::Dx12CompilerPreference;
using bridge::GpuBackendPreference;
using bridge::HotKeyAction;
using bridge::ImmersiveAsset;
using bridge::ImuFilterType;
using bridge::SupportedGpuBackends;

/// The JSON conversions of the settings that go through the native services
/// library (the renderer's forms).
class SettingsCodec {
 public:
  virtual ~SettingsCodec() = default;
  virtual Task<Result<ImuFilterType>> imuFilterTypeFromJson(QString text) = 0;
  virtual Task<Result<QString>> imuFilterTypeToJson(ImuFilterType filter) = 0;
  virtual Result<ImmersiveAsset> immersiveAssetFromJson(const QString& text) = 0;
  virtual Result<QString> immersiveAssetToJson(const ImmersiveAsset& asset) = 0;
};

/// Through the bridge.
class NativeSettingsCodec final : public SettingsCodec {
 public:
  Task<Result<ImuFilterType>> imuFilterTypeFromJson(QString text) override;
  Task<Result<QString>> imuFilterTypeToJson(ImuFilterType filter) override;
  Result<ImmersiveAsset> immersiveAssetFromJson(const QString& text) override;
  Result<QString> immersiveAssetToJson(const ImmersiveAsset& asset) override;
};

class StorageService {
 public:
  /// The store's file: "kelmoxr/kelmoxr_settings.json" in the XDG config
  /// folder.
  static QString defaultFilePath(const QString& configFolder);

  StorageService(QString filePath, SettingsCodec& codec);

  /// Makes the opened store the service's own; a second call fails.
  Status init();
  SettingsStore& store() { return *store_; }
  /// The user's preferences behind the store, opened on first use (the
  /// common services read them before this service is initialised).
  Result<PreferenceStore*> preferences();

  // --- the renderer process
  std::optional<qint64> rendererProcessId() const;
  /// None removes the key.
  void setRendererProcessId(std::optional<qint64> pid);

  // --- renderer options
  bool usePassthroughMode() const;
  void setUsePassthroughMode(bool v);
  bool useHandTracking() const;
  void setUseHandTracking(bool v);
  bool use6dof() const;
  void setUse6dof(bool v);
  bool useLowPowerGpu() const;
  void setUseLowPowerGpu(bool v);
  GpuBackendPreference gpuBackendPreference() const;
  void setGpuBackendPreference(GpuBackendPreference v);
  Dx12CompilerPreference dx12CompilerPreference() const;
  void setDx12CompilerPreference(Dx12CompilerPreference v);
  /// The remembered GPU probe; an unreadable value is removed.
  std::optional<SupportedGpuBackends> supportedGpuBackends();
  void setSupportedGpuBackends(std::optional<SupportedGpuBackends> v);
  Task<std::optional<ImuFilterType>> getImuFilterType();
  Task<Status> setImuFilterType(ImuFilterType filter);

  // --- screens
  bool isFirstTime() const;
  void setIsFirstTime(bool v);
  bool isAdvancedSetup() const;
  void setIsAdvancedSetup(bool v);
  DisplayFixedSetupType selectedLayout() const;
  void setSelectedLayout(DisplayFixedSetupType v);
  std::optional<qint64> getSelectedDisplayId(std::uint16_t productId) const;
  /// None removes the key.
  void setSelectedDisplayId(std::uint16_t productId, std::optional<qint64> displayId);
  bool getUseNative3Dof(std::uint16_t productId) const;
  void setUseNative3Dof(std::uint16_t productId, bool v);
  bool canShowTooltip(const QString& tooltipId) const;
  void setCanShowTooltip(const QString& tooltipId, bool v);
  bool canShowInfoDialog(const QString& dialogId) const;
  /// Stores false.
  void setShowInfoDialog(const QString& dialogId);
  bool shouldUseRemoteDevice() const;
  void setShouldUseRemoteDevice(bool v);
  bool showDonationDialog() const;
  void setShowDonationDialog(bool v);
  std::optional<QString> lastSelectedResolutionKey() const;
  void setLastSelectedResolutionKey(std::optional<QString> key);

  // --- immersive assets
  /// Every stored asset, or the empty list (and the key removed) when any
  /// one of them cannot be read.
  std::vector<ImmersiveAsset> immersiveAssets();
  Status setImmersiveAssets(const std::vector<ImmersiveAsset>& assets);

  // --- game mode
  NetworkProtocolConfig webSocketHandlerConfig();
  void setWebSocketHandlerConfig(const NetworkProtocolConfig& v);
  NetworkProtocolConfig openTrackConfig();
  void setOpenTrackConfig(const NetworkProtocolConfig& v);
  NetworkProtocolConfig steamVRConfig();
  void setSteamVRConfig(const NetworkProtocolConfig& v);
  MouseEventHandlerConfig mouseEventHandlerConfig();
  void setMouseEventHandlerConfig(const MouseEventHandlerConfig& v);
  bool isSteamVRConfigChecked() const;
  void setIsSteamVRConfigChecked(bool v);
  std::optional<QString> githubReleases() const;
  void setGithubReleases(std::optional<QString> v);
  std::optional<QString> githubEtag() const;
  void setGithubEtag(std::optional<QString> v);

  // --- analytics
  bool isLogged(const QString& marker) const;
  /// Stores true.
  void setLogged(const QString& marker);
  std::optional<QString> userId() const;
  void setUserId(const QString& id);
  /// Analytics accounts and hosts; nothing is sent while they are unset.
  std::optional<QString> analyticsMeasurementId() const;
  std::optional<QString> analyticsApiSecret() const;
  std::optional<QString> analyticsEndpoint() const;
  std::optional<QString> aptabaseAppKey() const;
  std::optional<QString> aptabaseHost() const;

  // --- updates
  /// The product's web service, whose "api/appcast" is the update feed.
  std::optional<QString> updateServiceUrl() const;
  /// Where the VRto3D driver's releases are read: the GitHub API host and
  /// the owner of its repository; unset keeps the project's own.
  std::optional<QString> vrto3dReleasesApi() const;
  std::optional<QString> vrto3dReleasesOwner() const;

  // --- hotkeys
  std::optional<QString> hotKeyJson(HotKeyAction action) const;
  /// None removes the key.
  void setHotKey(HotKeyAction action, const std::optional<HotKey>& hotkey);
  void removeKey(const QString& key) { store_->remove(key); }

 private:
  bool boolOr(const QString& key, bool fallback) const;
  std::optional<QString> textSetting(const QString& key) const;
  NetworkProtocolConfig networkConfig(const QString& key);

  std::unique_ptr<SettingsStore> store_;
  SettingsCodec& codec_;
  bool opened_ = false;
  bool loaded_ = false;
};

}  // namespace kx::app
