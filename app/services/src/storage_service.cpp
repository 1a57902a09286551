#include "app_services/storage_service.hpp"

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "bridge/native_lib.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app {

namespace keys {
constexpr const char* kRendererProcessId = "rendererProcessId";
constexpr const char* kUsePassthroughMode = "usePassthroughMode";
constexpr const char* kUseHandTracking = "useHandTracking";
constexpr const char* kUse6dof = "use6dof";
constexpr const char* kUseLowPowerGpu = "useLowPowerGpu";
constexpr const char* kGpuBackendPreference = "gpuBackendPreference";
constexpr const char* kDx12CompilerPreference = "dx12CompilerPreference";
constexpr const char* kSupportedGpuBackends = "supportedGpuBackends";
constexpr const char* kImuFilterType = "imuFilterType";
constexpr const char* kIsFirstTime = "isFirstTime";
constexpr const char* kIsAdvancedSetup = "isAdvancedSetup";
constexpr const char* kSelectedLayout = "selectedLayout";
constexpr const char* kShouldUseRemoteDevice = "shouldUseRemoteDevice";
constexpr const char* kShowDonationDialog = "showDonationDialog";
constexpr const char* kImmersiveAssets = "immersiveAssets";
constexpr const char* kWebSocketHandlerConfig = "webSocketHandlerConfig";
constexpr const char* kOpenTrackConfig = "openTrackConfig";
constexpr const char* kSteamVRConfig = "steamVRConfig";
constexpr const char* kMouseEventHandlerConfig = "mouseEventHandlerConfig";
constexpr const char* kIsSteamVRConfigChecked = "isSteamVRConfigChecked";
constexpr const char* kGithubReleases = "github_releases";
constexpr const char* kGithubEtag = "github_etag";
constexpr const char* kLastSelectedResolution = "lastSelectedResolution";
constexpr const char* kUserId = "userId";
constexpr const char* kAnalyticsMeasurementId = "analyticsMeasurementId";
constexpr const char* kAnalyticsApiSecret = "analyticsApiSecret";
constexpr const char* kAnalyticsEndpoint = "analyticsEndpoint";
constexpr const char* kAptabaseAppKey = "aptabaseAppKey";
constexpr const char* kAptabaseHost = "aptabaseHost";
constexpr const char* kUpdateServiceUrl = "updateServiceUrl";
constexpr const char* kVrto3dReleasesApi = "vrto3dReleasesApi";
constexpr const char* kVrto3dReleasesOwner = "vrto3dReleasesOwner";
}  // namespace keys

// --- NativeSettingsCodec ----------------------------------------------------------

Task<Result<ImuFilterType>> NativeSettingsCodec::imuFilterTypeFromJson(QString text) {
  co_return co_await bridge::imuFilterTypeFromJsonString(toStd(text));
}

Task<Result<QString>> NativeSettingsCodec::imuFilterTypeToJson(ImuFilterType filter) {
  auto r = co_await bridge::imuFilterTypeToJsonString(filter);
  if (!r) co_return tl::unexpected(r.error());
  co_return toQ(*r);
}

Result<ImmersiveAsset> NativeSettingsCodec::immersiveAssetFromJson(const QString& text) {
  return fromBridge(bridge::immersiveAssetFromJson(toStd(text)));
}

Result<QString> NativeSettingsCodec::immersiveAssetToJson(const ImmersiveAsset& asset) {
  auto r = bridge::immersiveAssetToJson(asset);
  if (!r) return tl::unexpected(AppError::fromBridge(r.error()));
  return toQ(*r);
}

// --- StorageService -------------------------------------------------------------------

QString StorageService::defaultFilePath(const QString& configFolder) {
  return configFolder + "/kelmoxr/kelmoxr_settings.json";
}

StorageService::StorageService(QString filePath, SettingsCodec& codec)
    : store_(std::make_unique<SettingsStore>(std::move(filePath))), codec_(codec) {}

Result<PreferenceStore*> StorageService::preferences() {
  if (!loaded_) {
    auto s = store_->open();
    if (!s) return tl::unexpected(s.error());
    loaded_ = true;
  }
  return store_.get();
}

Status StorageService::init() {
  if (opened_) return fail("The settings store is already open");
  auto s = preferences();
  if (!s) return tl::unexpected(s.error());
  opened_ = true;
  return {};
}

bool StorageService::boolOr(const QString& key, bool fallback) const {
  return store_->getBool(key).value_or(fallback);
}

std::optional<QString> StorageService::textSetting(const QString& key) const {
  auto v = store_->getString(key);
  if (v && v->trimmed().isEmpty()) return std::nullopt;
  return v;
}

std::optional<qint64> StorageService::rendererProcessId() const { return store_->getInt(keys::kRendererProcessId); }
void StorageService::setRendererProcessId(std::optional<qint64> pid) {
  if (pid) store_->set(keys::kRendererProcessId, *pid);
  else store_->remove(keys::kRendererProcessId);
}

bool StorageService::usePassthroughMode() const { return boolOr(keys::kUsePassthroughMode, false); }
void StorageService::setUsePassthroughMode(bool v) { store_->set(keys::kUsePassthroughMode, v); }
bool StorageService::useHandTracking() const { return boolOr(keys::kUseHandTracking, false); }
void StorageService::setUseHandTracking(bool v) { store_->set(keys::kUseHandTracking, v); }
bool StorageService::use6dof() const { return boolOr(keys::kUse6dof, true); }
void StorageService::setUse6dof(bool v) { store_->set(keys::kUse6dof, v); }
bool StorageService::useLowPowerGpu() const { return boolOr(keys::kUseLowPowerGpu, false); }
void StorageService::setUseLowPowerGpu(bool v) { store_->set(keys::kUseLowPowerGpu, v); }

GpuBackendPreference StorageService::gpuBackendPreference() const {
  auto v = store_->getString(keys::kGpuBackendPreference);
  if (!v) return GpuBackendPreference::Auto;
  return enum_from_name<GpuBackendPreference>(toStd(*v)).value_or(GpuBackendPreference::Auto);
}
void StorageService::setGpuBackendPreference(GpuBackendPreference v) {
  store_->set(keys::kGpuBackendPreference, toQ(enum_name(v)));
}

Dx12CompilerPreference StorageService::dx12CompilerPreference() const {
  auto v = store_->getString(keys::kDx12CompilerPreference);
  if (!v) return Dx12CompilerPreference::fxc;
  return enum_from_name<Dx12CompilerPreference>(toStd(*v)).value_or(Dx12CompilerPreference::fxc);
}
void StorageService::setDx12CompilerPreference(Dx12CompilerPreference v) {
  store_->set(keys::kDx12CompilerPreference, toQ(enum_name(v)));
}

std::optional<SupportedGpuBackends> StorageService::supportedGpuBackends() {
  auto text = store_->getString(keys::kSupportedGpuBackends);
  if (!text) return std::nullopt;
  auto v = json::from_str<json::Value>(toStd(*text));
  if (!v) {
    logError(toQ(v.error().to_string()));
    store_->remove(keys::kSupportedGpuBackends);
    return std::nullopt;
  }
  const auto* vulkan = v->find("vulkan");
  const auto* dx12 = v->find("dx12");
  if (!v->is_object() || !vulkan || !vulkan->is_bool() || !dx12 || !dx12->is_bool()) {
    logError("Not a record of supported GPU back ends: " + *text);
    store_->remove(keys::kSupportedGpuBackends);
    return std::nullopt;
  }
  return SupportedGpuBackends{*vulkan->as_bool(), *dx12->as_bool()};
}

void StorageService::setSupportedGpuBackends(std::optional<SupportedGpuBackends> v) {
  if (!v) {
    store_->remove(keys::kSupportedGpuBackends);
    return;
  }
  store_->set(keys::kSupportedGpuBackends,
              toQ(json::to_string(json::Value(
                  json::Value::Object{{"vulkan", json::Value(v->vulkan)}, {"dx12", json::Value(v->dx12)}}))));
}

Task<std::optional<ImuFilterType>> StorageService::getImuFilterType() {
  auto text = store_->getString(keys::kImuFilterType);
  if (!text || text->isEmpty()) co_return std::nullopt;
  auto filter = co_await codec_.imuFilterTypeFromJson(*text);
  if (!filter) {
    logError(filter.error());
    store_->remove(keys::kImuFilterType);
    co_return std::nullopt;
  }
  co_return *filter;
}

Task<Status> StorageService::setImuFilterType(ImuFilterType filter) {
  auto text = co_await codec_.imuFilterTypeToJson(filter);
  if (!text) co_return tl::unexpected(text.error());
  store_->set(keys::kImuFilterType, *text);
  co_return Status{};
}

bool StorageService::isFirstTime() const { return boolOr(keys::kIsFirstTime, true); }
void StorageService::setIsFirstTime(bool v) { store_->set(keys::kIsFirstTime, v); }
bool StorageService::isAdvancedSetup() const { return boolOr(keys::kIsAdvancedSetup, true); }
void StorageService::setIsAdvancedSetup(bool v) { store_->set(keys::kIsAdvancedSetup, v); }

DisplayFixedSetupType StorageService::selectedLayout() const {
  auto v = store_->getString(keys::kSelectedLayout);
  if (!v) return DisplayFixedSetupType::single;
  return enum_from_name<DisplayFixedSetupType>(toStd(*v)).value_or(DisplayFixedSetupType::single);
}
void StorageService::setSelectedLayout(DisplayFixedSetupType v) { store_->set(keys::kSelectedLayout, toQ(enum_name(v))); }

std::optional<qint64> StorageService::getSelectedDisplayId(std::uint16_t productId) const {
  return store_->getInt("glasses_" + QString::number(productId));
}
void StorageService::setSelectedDisplayId(std::uint16_t productId, std::optional<qint64> displayId) {
  QString key = "glasses_" + QString::number(productId);
  if (displayId) store_->set(key, *displayId);
  else store_->remove(key);
}

bool StorageService::getUseNative3Dof(std::uint16_t productId) const {
  return boolOr("useNative3Dof_" + QString::number(productId), false);
}
void StorageService::setUseNative3Dof(std::uint16_t productId, bool v) {
  store_->set("useNative3Dof_" + QString::number(productId), v);
}

bool StorageService::canShowTooltip(const QString& tooltipId) const { return boolOr("tooltip." + tooltipId, true); }
void StorageService::setCanShowTooltip(const QString& tooltipId, bool v) { store_->set("tooltip." + tooltipId, v); }
bool StorageService::canShowInfoDialog(const QString& dialogId) const { return boolOr("info_dialog." + dialogId, true); }
void StorageService::setShowInfoDialog(const QString& dialogId) { store_->set("info_dialog." + dialogId, false); }

bool StorageService::shouldUseRemoteDevice() const { return boolOr(keys::kShouldUseRemoteDevice, false); }
void StorageService::setShouldUseRemoteDevice(bool v) { store_->set(keys::kShouldUseRemoteDevice, v); }
bool StorageService::showDonationDialog() const { return boolOr(keys::kShowDonationDialog, true); }
void StorageService::setShowDonationDialog(bool v) { store_->set(keys::kShowDonationDialog, v); }

std::optional<QString> StorageService::lastSelectedResolutionKey() const {
  return store_->getString(keys::kLastSelectedResolution);
}
void StorageService::setLastSelectedResolutionKey(std::optional<QString> key) {
  if (key) store_->set(keys::kLastSelectedResolution, *key);
  else store_->remove(keys::kLastSelectedResolution);
}

std::vector<ImmersiveAsset> StorageService::immersiveAssets() {
  auto list = store_->getStringList(keys::kImmersiveAssets);
  if (!list) return {};
  std::vector<ImmersiveAsset> out;
  for (const auto& text : *list) {
    auto asset = codec_.immersiveAssetFromJson(text);
    if (!asset) {
      logError(asset.error());
      store_->remove(keys::kImmersiveAssets);
      return {};
    }
    out.push_back(std::move(*asset));
  }
  return out;
}

Status StorageService::setImmersiveAssets(const std::vector<ImmersiveAsset>& assets) {
  QStringList texts;
  for (const auto& a : assets) {
    auto text = codec_.immersiveAssetToJson(a);
    if (!text) return tl::unexpected(text.error());
    texts.push_back(*text);
  }
  store_->set(keys::kImmersiveAssets, texts);
  return {};
}

NetworkProtocolConfig StorageService::networkConfig(const QString& key) {
  auto text = store_->getString(key);
  if (!text) return NetworkProtocolConfig::defaultConfig();
  auto v = NetworkProtocolConfig::fromJson(*text);
  if (!v) {
    logError(v.error());
    store_->remove(key);
    return NetworkProtocolConfig::defaultConfig();
  }
  return *v;
}

NetworkProtocolConfig StorageService::webSocketHandlerConfig() { return networkConfig(keys::kWebSocketHandlerConfig); }
void StorageService::setWebSocketHandlerConfig(const NetworkProtocolConfig& v) {
  store_->set(keys::kWebSocketHandlerConfig, v.toJson());
}
NetworkProtocolConfig StorageService::openTrackConfig() { return networkConfig(keys::kOpenTrackConfig); }
void StorageService::setOpenTrackConfig(const NetworkProtocolConfig& v) { store_->set(keys::kOpenTrackConfig, v.toJson()); }
NetworkProtocolConfig StorageService::steamVRConfig() { return networkConfig(keys::kSteamVRConfig); }
void StorageService::setSteamVRConfig(const NetworkProtocolConfig& v) { store_->set(keys::kSteamVRConfig, v.toJson()); }

MouseEventHandlerConfig StorageService::mouseEventHandlerConfig() {
  auto text = store_->getString(keys::kMouseEventHandlerConfig);
  if (!text) return MouseEventHandlerConfig::defaultConfig();
  auto v = MouseEventHandlerConfig::fromJson(*text);
  if (!v) {
    logError(v.error());
    store_->remove(keys::kMouseEventHandlerConfig);
    return MouseEventHandlerConfig::defaultConfig();
  }
  return *v;
}
void StorageService::setMouseEventHandlerConfig(const MouseEventHandlerConfig& v) {
  store_->set(keys::kMouseEventHandlerConfig, v.toJson());
}

bool StorageService::isSteamVRConfigChecked() const { return boolOr(keys::kIsSteamVRConfigChecked, false); }
void StorageService::setIsSteamVRConfigChecked(bool v) { store_->set(keys::kIsSteamVRConfigChecked, v); }

std::optional<QString> StorageService::githubReleases() const { return store_->getString(keys::kGithubReleases); }
void StorageService::setGithubReleases(std::optional<QString> v) {
  if (v) store_->set(keys::kGithubReleases, *v);
  else store_->remove(keys::kGithubReleases);
}
std::optional<QString> StorageService::githubEtag() const { return store_->getString(keys::kGithubEtag); }
void StorageService::setGithubEtag(std::optional<QString> v) {
  if (v) store_->set(keys::kGithubEtag, *v);
  else store_->remove(keys::kGithubEtag);
}

bool StorageService::isLogged(const QString& marker) const { return boolOr("logged_" + marker, false); }
void StorageService::setLogged(const QString& marker) { store_->set("logged_" + marker, true); }
std::optional<QString> StorageService::userId() const { return textSetting(keys::kUserId); }
void StorageService::setUserId(const QString& id) { store_->set(keys::kUserId, id); }

std::optional<QString> StorageService::analyticsMeasurementId() const { return textSetting(keys::kAnalyticsMeasurementId); }
std::optional<QString> StorageService::analyticsApiSecret() const { return textSetting(keys::kAnalyticsApiSecret); }
std::optional<QString> StorageService::analyticsEndpoint() const { return textSetting(keys::kAnalyticsEndpoint); }
std::optional<QString> StorageService::aptabaseAppKey() const { return textSetting(keys::kAptabaseAppKey); }
std::optional<QString> StorageService::aptabaseHost() const { return textSetting(keys::kAptabaseHost); }
std::optional<QString> StorageService::updateServiceUrl() const { return textSetting(keys::kUpdateServiceUrl); }
std::optional<QString> StorageService::vrto3dReleasesApi() const { return textSetting(keys::kVrto3dReleasesApi); }
std::optional<QString> StorageService::vrto3dReleasesOwner() const { return textSetting(keys::kVrto3dReleasesOwner); }

std::optional<QString> StorageService::hotKeyJson(HotKeyAction action) const {
  return store_->getString("hotkey_" + toQ(enum_name(action)));
}

void StorageService::setHotKey(HotKeyAction action, const std::optional<HotKey>& hotkey) {
  QString key = "hotkey_" + toQ(enum_name(action));
  if (hotkey) store_->set(key, hotkey->toJson());
  else store_->remove(key);
}

}  // namespace kx::app
