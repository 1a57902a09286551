#pragma once
// The call table of the native services library: one entry per call with
// its fixed number, what it passes and returns, and its kind. Both sides
// compile this table; its content hash is compared when the library is
// loaded, so an application and a library built from different tables
// refuse to work together.

#include <array>
#include <cstdint>
#include <string_view>

namespace kx::bridge {

enum class CallKind : std::uint8_t {
  Plain,   // asynchronous, failures arrive without the library's text
  Fails,   // asynchronous, carries the library's error text
  Stream,  // asynchronous, returns at once with a stream
  SyncFails,  // synchronous, carries the library's error text
};

struct CallSpec {
  std::int32_t id;
  std::string_view name;
  std::string_view signature;  // "(arguments) -> result"; "object" is the receiving library object
  CallKind kind;
};

namespace call {
enum : std::int32_t {
  kGetAllSetups = 1,
  kGetSetupRenderingWindows = 2,
  kLoadDisplaySetupManager = 3,
  kRemoveSetup = 4,
  kGetConnectedDevices = 5,
  kHasNativeUltrawideAnd3Dof = 6,
  kListUsbDevices = 7,
  kNewGlassesService = 8,
  kSetGlassesListener = 9,
  kUsbDevicesToJson = 10,
  kGetImuConfigValue = 11,
  kNewImuConfigPersistent = 12,
  kRevertImuConfigToDefault = 13,
  kSaveImuConfigValue = 14,
  kDisposeTarget = 15,
  kNewCaptureTargetService = 18,
  kShowTargetPicker = 20,
  kClientMessages = 21,
  kNewSocketService = 23,
  kSendEvent = 24,
  kStartServer = 25,
  kConnectXbox360 = 28,
  kDisconnectGamepad = 29,
  kIsGamepadConnected = 30,
  kNewVigemService = 31,
  kUpdateGamepad = 32,
  kAddVirtualDisplay = 33,
  kCheckDriverInstalled = 34,
  kGetVirtualDisplayIds = 35,
  kNewVirtualDisplay = 36,
  kRemoveAllVirtualDisplays = 37,
  kRemoveVirtualDisplay = 38,
  kPointerCanEnter = 39,
  kRemoteDevice = 40,
  kArDeviceTypeToJsonString = 41,
  kVirtualDevice = 42,
  kBaseStorageDirectory = 43,
  kStringifyCliArgs = 45,
  kGetRenderingWindows = 49,
  kGetDriverVersion = 54,
  kGetKnownMonitorNames = 55,
  kGetLogPath = 56,
  kGlassesConfigToJsonString = 58,
  kHasAccessibilityPermission = 59,
  kImmersiveAssetFromJson = 61,
  kImmersiveAssetToJson = 62,
  kImuFilterTypeFromJsonString = 65,
  kImuFilterTypeToJsonString = 66,
  kInitApp = 67,
  kRequestAccessibilityPermission = 75,
  kRunAsAdmin = 79,
};
}  // namespace call

inline constexpr std::array kCallTable{
    CallSpec{call::kGetAllSetups, "ZiVivazDisplaySetupManager::getAllSetups", "(object) -> map<text, list<ArDisplaySetupState>>", CallKind::Plain},
    CallSpec{call::kGetSetupRenderingWindows, "ZiVivazDisplaySetupManager::getRenderingWindows", "(object, text) -> list<RenderingWindow>", CallKind::Plain},
    CallSpec{call::kLoadDisplaySetupManager, "ZiVivazDisplaySetupManager::load", "() -> ZiVivazDisplaySetupManager", CallKind::Plain},
    CallSpec{call::kRemoveSetup, "ZiVivazDisplaySetupManager::removeSetup", "(object, text) -> unit", CallKind::Plain},
    CallSpec{call::kGetConnectedDevices, "GlassesService::getConnectedDevices", "(object) -> list<ArDevice>", CallKind::Plain},
    CallSpec{call::kHasNativeUltrawideAnd3Dof, "GlassesService::hasNativeUltrawideAnd3Dof", "(u16, u16) -> bool", CallKind::Plain},
    CallSpec{call::kListUsbDevices, "GlassesService::listUsbDevices", "(object) -> list<UsbDevice>", CallKind::Plain},
    CallSpec{call::kNewGlassesService, "GlassesService::new", "() -> GlassesService", CallKind::Plain},
    CallSpec{call::kSetGlassesListener, "GlassesService::setListener", "(object, sink<list<ArDevice>>) -> unit", CallKind::Stream},
    CallSpec{call::kUsbDevicesToJson, "GlassesService::usbDevicesToJson", "(list<UsbDevice>) -> text", CallKind::Plain},
    CallSpec{call::kGetImuConfigValue, "ImuConfigPersistent::getConfigValue", "(object) -> ImuConfig", CallKind::Plain},
    CallSpec{call::kNewImuConfigPersistent, "ImuConfigPersistent::new", "() -> ImuConfigPersistent", CallKind::Plain},
    CallSpec{call::kRevertImuConfigToDefault, "ImuConfigPersistent::revertToDefaultConfig", "(object) -> unit", CallKind::Plain},
    CallSpec{call::kSaveImuConfigValue, "ImuConfigPersistent::saveConfigValue", "(object, ImuConfig) -> unit", CallKind::Plain},
    CallSpec{call::kDisposeTarget, "CaptureTargetService::disposeTarget", "(object, u32) -> unit", CallKind::Plain},
    CallSpec{call::kNewCaptureTargetService, "CaptureTargetService::new", "() -> CaptureTargetService", CallKind::Plain},
    CallSpec{call::kShowTargetPicker, "CaptureTargetService::showTargetPicker", "(object) -> optional<Target>", CallKind::Plain},
    CallSpec{call::kClientMessages, "SocketService::clientMessages", "(object, sink<ClientMessage>) -> unit", CallKind::Stream},
    CallSpec{call::kNewSocketService, "SocketService::new", "() -> SocketService", CallKind::Plain},
    CallSpec{call::kSendEvent, "SocketService::sendEvent", "(object, ServerMessage) -> unit", CallKind::Fails},
    CallSpec{call::kStartServer, "SocketService::startServer", "(object) -> unit", CallKind::Fails},
    CallSpec{call::kConnectXbox360, "VigemService::connectXbox360", "(object) -> unit", CallKind::Fails},
    CallSpec{call::kDisconnectGamepad, "VigemService::disconnect", "(object) -> unit", CallKind::Fails},
    CallSpec{call::kIsGamepadConnected, "VigemService::isConnected", "(object) -> bool", CallKind::Plain},
    CallSpec{call::kNewVigemService, "VigemService::new", "() -> VigemService", CallKind::Plain},
    CallSpec{call::kUpdateGamepad, "VigemService::updateGamepad", "(object, VigemXboxGamepadState) -> unit", CallKind::Fails},
    CallSpec{call::kAddVirtualDisplay, "VirtualDisplay::addVirtualDisplay", "(object, VirtualDisplayConfig) -> optional<u32>", CallKind::Plain},
    CallSpec{call::kCheckDriverInstalled, "VirtualDisplay::checkDriverInstalled", "(object) -> bool", CallKind::Plain},
    CallSpec{call::kGetVirtualDisplayIds, "VirtualDisplay::getVirtualDisplayIds", "(object) -> list<u32>", CallKind::Plain},
    CallSpec{call::kNewVirtualDisplay, "VirtualDisplay::new", "() -> VirtualDisplay", CallKind::Plain},
    CallSpec{call::kRemoveAllVirtualDisplays, "VirtualDisplay::removeAllVirtualDisplays", "(object) -> unit", CallKind::Plain},
    CallSpec{call::kRemoveVirtualDisplay, "VirtualDisplay::removeVirtualDisplay", "(object, u32) -> unit", CallKind::Plain},
    CallSpec{call::kPointerCanEnter, "VirtualDisplay::pointerCanEnter", "(object, u32) -> bool", CallKind::Plain},
    CallSpec{call::kRemoteDevice, "ArDevice::remoteDevice", "(text, text) -> ArDevice", CallKind::Plain},
    CallSpec{call::kArDeviceTypeToJsonString, "arDeviceTypeToJsonString", "(ArDeviceType) -> text", CallKind::Plain},
    CallSpec{call::kVirtualDevice, "ArDevice::virtualDevice", "() -> ArDevice", CallKind::Plain},
    CallSpec{call::kBaseStorageDirectory, "baseStorageDirectory", "() -> text", CallKind::Plain},
    CallSpec{call::kStringifyCliArgs, "CliArgs::stringify", "(CliArgs) -> optional<text>", CallKind::Plain},
    CallSpec{call::kGetRenderingWindows, "CommonMonitorHandler::getRenderingWindows", "() -> list<RenderingWindow>", CallKind::Plain},
    CallSpec{call::kGetDriverVersion, "getDriverVersion", "(text) -> optional<text>", CallKind::Plain},
    CallSpec{call::kGetKnownMonitorNames, "getKnownMonitorNames", "() -> list<text>", CallKind::Plain},
    CallSpec{call::kGetLogPath, "getLogPath", "() -> optional<text>", CallKind::Plain},
    CallSpec{call::kGlassesConfigToJsonString, "glassesConfigToJsonString", "(GlassesConfig) -> text", CallKind::Plain},
    CallSpec{call::kHasAccessibilityPermission, "hasAccessibilityPermission", "() -> bool", CallKind::Plain},
    CallSpec{call::kImmersiveAssetFromJson, "ImmersiveAsset::fromJson", "(text) -> ImmersiveAsset", CallKind::SyncFails},
    CallSpec{call::kImmersiveAssetToJson, "ImmersiveAsset::toJson", "(ImmersiveAsset) -> text", CallKind::SyncFails},
    CallSpec{call::kImuFilterTypeFromJsonString, "imuFilterTypeFromJsonString", "(text) -> ImuFilterType", CallKind::Plain},
    CallSpec{call::kImuFilterTypeToJsonString, "imuFilterTypeToJsonString", "(ImuFilterType) -> text", CallKind::Plain},
    CallSpec{call::kInitApp, "initApp", "() -> unit", CallKind::Plain},
    CallSpec{call::kRequestAccessibilityPermission, "requestAccessibilityPermission", "() -> bool", CallKind::Plain},
    CallSpec{call::kRunAsAdmin, "runAsAdmin", "(text, optional<text>, text) -> unit", CallKind::Fails},
};

/// The table entry of a call, or null for a number outside the table.
constexpr const CallSpec* find_call(std::int32_t id) {
  for (const auto& c : kCallTable)
    if (c.id == id) return &c;
  return nullptr;
}

namespace detail {
constexpr std::uint32_t fnv1a(std::uint32_t h, std::string_view s) {
  for (char c : s) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}
constexpr std::uint32_t table_hash() {
  std::uint32_t h = 2166136261u;
  for (const auto& c : kCallTable) {
    char num[12] = {};
    std::int32_t v = c.id;
    int n = 0;
    do {
      num[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    h = fnv1a(h, std::string_view(num, static_cast<std::size_t>(n)));
    h = fnv1a(h, c.name);
    h = fnv1a(h, c.signature);
    char kind = static_cast<char>('0' + static_cast<int>(c.kind));
    h = fnv1a(h, std::string_view(&kind, 1));
  }
  // The record layouts take part through this version text; bump it when a
  // record's fields change.
  return fnv1a(h, "records-1");
}
}  // namespace detail

/// The fingerprint of the call interface both sides were built from.
inline constexpr std::int32_t kContentHash = static_cast<std::int32_t>(detail::table_hash());

}  // namespace kx::bridge
