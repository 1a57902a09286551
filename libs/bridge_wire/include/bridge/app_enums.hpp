#pragma once
// The control application's own enumerations and the two small records with
// a text form ("GpuBackendPreference.auto", "UpdateStatus(type: ..., message: ...)").
// None of them crosses the bridge.

#include <array>
#include <string>

#include "base/describe.hpp"
#include "bridge/value.hpp"

namespace kx::bridge {

enum class GpuBackendPreference { Auto, Vulkan, Dx12 };
inline constexpr std::array<EnumName<GpuBackendPreference>, 3> kGpuBackendPreferenceNames{
    {{GpuBackendPreference::Auto, "auto"}, {GpuBackendPreference::Vulkan, "vulkan"}, {GpuBackendPreference::Dx12, "dx12"}}};
KX_ENUM_TABLE(GpuBackendPreference, kGpuBackendPreferenceNames)
KX_BRIDGE_ENUM_NAME(GpuBackendPreference)

enum class Dx12CompilerPreference { fxc, dxc };
KX_ENUM(Dx12CompilerPreference, fxc, dxc)
KX_BRIDGE_ENUM_NAME(Dx12CompilerPreference)

enum class ImuConfigAxis { yaw, pitch, roll };
KX_ENUM(ImuConfigAxis, yaw, pitch, roll)
KX_BRIDGE_ENUM_NAME(ImuConfigAxis)

enum class ArServerType { mouse, udp, websocket };
KX_ENUM(ArServerType, mouse, udp, websocket)
KX_BRIDGE_ENUM_NAME(ArServerType)

enum class AppFeatures { ziVivazBasic, ziVivazAdvanced, mouseControl, opentrack, steamVR, webXrServer, webXRBrowser };
KX_ENUM(AppFeatures, ziVivazBasic, ziVivazAdvanced, mouseControl, opentrack, steamVR, webXrServer, webXRBrowser)
KX_BRIDGE_ENUM_NAME(AppFeatures)

enum class MacPermission { accessibility, screenCapture };
KX_ENUM(MacPermission, accessibility, screenCapture)
KX_BRIDGE_ENUM_NAME(MacPermission)

enum class UpdateStatusType {
  beforeQuitForUpdate,
  checkingForUpdate,
  error,
  updateAvailable,
  updateDownloaded,
  updateNotAvailable
};
KX_ENUM(UpdateStatusType, beforeQuitForUpdate, checkingForUpdate, error, updateAvailable, updateDownloaded,
        updateNotAvailable)
KX_BRIDGE_ENUM_NAME(UpdateStatusType)

enum class Criteria { timesLaunched };
KX_ENUM(Criteria, timesLaunched)
KX_BRIDGE_ENUM_NAME(Criteria)

enum class BuyMeACoffeeColor { yellow };
KX_ENUM(BuyMeACoffeeColor, yellow)
KX_BRIDGE_ENUM_NAME(BuyMeACoffeeColor)

struct UpdateStatus {
  UpdateStatusType type = UpdateStatusType::checkingForUpdate;
  std::string message;
  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};
KX_RECORD(UpdateStatus, KX_FIELD(type), KX_FIELD(message))
inline void kx_bridge_text(Tag<UpdateStatus>, std::string& out, const UpdateStatus& v) {
  out.append("UpdateStatus(type: ");
  append_text(out, v.type);
  out.append(", message: ");
  out.append(v.message);
  out.push_back(')');
}

struct SupportedGpuBackends {
  bool vulkan = false;
  bool dx12 = false;
  friend bool operator==(const SupportedGpuBackends&, const SupportedGpuBackends&) = default;
};
KX_RECORD(SupportedGpuBackends, KX_FIELD(vulkan), KX_FIELD(dx12))
inline void kx_bridge_text(Tag<SupportedGpuBackends>, std::string& out, const SupportedGpuBackends& v) {
  out.append("SupportedGpuBackends(vulkan: ");
  append_text(out, v.vulkan);
  out.append(", dx12: ");
  append_text(out, v.dx12);
  out.push_back(')');
}

}  // namespace kx::bridge
