#pragma once
// The control application's records that cross the native services library:
// immutable values whose field order is also their wire order. Numbers that
// travel as f32 are float, those that travel as f64 are double.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/describe.hpp"
#include "bridge/codec.hpp"
#include "bridge/value.hpp"

namespace kx::bridge {

// --- plain enumerations ------------------------------------------------------

enum class Resolution { r480P, r720P, r1080P, r1440P, r2160P, r4320P, captured };
KX_ENUM(Resolution, r480P, r720P, r1080P, r1440P, r2160P, r4320P, captured)
KX_BRIDGE_ENUM_NAME(Resolution)

enum class Fps { f30, f60, f75, f90, f120 };
KX_ENUM(Fps, f30, f60, f75, f90, f120)
KX_BRIDGE_ENUM_NAME(Fps)

enum class HotKeyAction { backToZiVivaz, bringAppToCurrentDisplay, recenter, togglePause3Dof };
KX_ENUM(HotKeyAction, backToZiVivaz, bringAppToCurrentDisplay, recenter, togglePause3Dof)
KX_BRIDGE_ENUM_NAME(HotKeyAction)

// --- ArDeviceType --------------------------------------------------------------

namespace ar_device_type {
struct Virtual { static constexpr std::int32_t kTag = 0; };
KX_BRIDGE_VARIANT(Virtual, "virtual")
struct Xreal { static constexpr std::int32_t kTag = 1; };
KX_BRIDGE_VARIANT(Xreal, "xreal")
struct XrealOne { static constexpr std::int32_t kTag = 2; };
KX_BRIDGE_VARIANT(XrealOne, "xrealOne")
struct Rokid { static constexpr std::int32_t kTag = 3; };
KX_BRIDGE_VARIANT(Rokid, "rokid")
struct Nreal { static constexpr std::int32_t kTag = 4; };
KX_BRIDGE_VARIANT(Nreal, "nreal")
struct Zembra { static constexpr std::int32_t kTag = 5; };
KX_BRIDGE_VARIANT(Zembra, "zembra")
struct RayNeo { static constexpr std::int32_t kTag = 6; };
KX_BRIDGE_VARIANT(RayNeo, "rayNeo")
struct Remote {
  static constexpr std::int32_t kTag = 7;
  std::string field0;  // the remote peer's address
};
KX_BRIDGE_VARIANT(Remote, "remote", KX_FIELD(field0))
}  // namespace ar_device_type
using ArDeviceType = std::variant<ar_device_type::Virtual, ar_device_type::Xreal, ar_device_type::XrealOne,
                                  ar_device_type::Rokid, ar_device_type::Nreal, ar_device_type::Zembra,
                                  ar_device_type::RayNeo, ar_device_type::Remote>;
namespace ar_device_type {
KX_BRIDGE_UNION(ArDeviceType)
}

// --- RenderingWindow -------------------------------------------------------------

namespace rendering_window_type {
struct Display {
  static constexpr std::int32_t kTag = 0;
  float rotation = 0;
  float refreshRate = 0;
  bool isPrimary = false;
};
KX_BRIDGE_VARIANT(Display, "display", KX_FIELD(rotation), KX_FIELD(refreshRate), KX_FIELD(isPrimary))
struct PickedTarget {
  static constexpr std::int32_t kTag = 1;
  bool isWindow = false;
};
KX_BRIDGE_VARIANT(PickedTarget, "pickedTarget", KX_FIELD(isWindow))
}  // namespace rendering_window_type
using RenderingWindowType = std::variant<rendering_window_type::Display, rendering_window_type::PickedTarget>;
namespace rendering_window_type {
KX_BRIDGE_UNION(RenderingWindowType)
}

struct RenderingWindowProperties {
  bool enabled = false;
  Resolution captureResolution = Resolution::r1080P;
  Fps captureFps = Fps::f60;
  friend bool operator==(const RenderingWindowProperties&, const RenderingWindowProperties&) = default;
};
KX_RECORD(RenderingWindowProperties, KX_FIELD(enabled), KX_FIELD(captureResolution), KX_FIELD(captureFps))

struct RenderingWindow {
  std::uint32_t id = 0;
  std::string name;
  std::string friendlyName;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scaleFactor = 1.0;
  RenderingWindowType windowType;
  RenderingWindowProperties properties;
  friend bool operator==(const RenderingWindow&, const RenderingWindow&) = default;
};
KX_RECORD(RenderingWindow, KX_FIELD(id), KX_FIELD(name), KX_FIELD(friendlyName), KX_FIELD(x), KX_FIELD(y),
          KX_FIELD(width), KX_FIELD(height), KX_FIELD(scaleFactor), KX_FIELD(windowType), KX_FIELD(properties))

// --- devices -----------------------------------------------------------------------

struct ArDevice {
  std::string id;
  std::string name;
  std::string brand;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  ArDeviceType deviceType;
  friend bool operator==(const ArDevice&, const ArDevice&) = default;
};
KX_RECORD(ArDevice, KX_FIELD(id), KX_FIELD(name), KX_FIELD(brand), KX_FIELD(vendorId), KX_FIELD(productId),
          KX_FIELD(deviceType))

struct UsbDeviceInterface {
  std::uint8_t interfaceNumber = 0;
  std::string interfaceName;
  friend bool operator==(const UsbDeviceInterface&, const UsbDeviceInterface&) = default;
};
KX_RECORD(UsbDeviceInterface, KX_FIELD(interfaceNumber), KX_FIELD(interfaceName))

struct UsbDevice {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string product;
  std::string manufacturer;
  std::string serialNumber;
  std::vector<UsbDeviceInterface> interfaces;
  friend bool operator==(const UsbDevice&, const UsbDevice&) = default;
};
KX_RECORD(UsbDevice, KX_FIELD(vendorId), KX_FIELD(productId), KX_FIELD(product), KX_FIELD(manufacturer),
          KX_FIELD(serialNumber), KX_FIELD(interfaces))

struct Target {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;      // width, height
  std::optional<std::pair<std::uint32_t, std::uint32_t>> position;  // x, y
  bool isWindow = false;
  friend bool operator==(const Target&, const Target&) = default;
};
KX_RECORD(Target, KX_FIELD(id), KX_FIELD(name), KX_FIELD(size), KX_FIELD(position), KX_FIELD(isWindow))

struct VigemXboxGamepadState {
  std::uint16_t buttons = 0;
  std::uint8_t leftTrigger = 0;
  std::uint8_t rightTrigger = 0;
  std::int16_t thumbLX = 0;
  std::int16_t thumbLY = 0;
  std::int16_t thumbRX = 0;
  std::int16_t thumbRY = 0;
  friend bool operator==(const VigemXboxGamepadState&, const VigemXboxGamepadState&) = default;
};
KX_RECORD(VigemXboxGamepadState, KX_FIELD(buttons), KX_FIELD(leftTrigger), KX_FIELD(rightTrigger),
          KX_FIELD(thumbLX), KX_FIELD(thumbLY), KX_FIELD(thumbRX), KX_FIELD(thumbRY))

struct VirtualDisplayConfig {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t presetValue = 110;
  bool presetFlag = false;
  std::uint32_t refreshRate = 60;
  std::string name;
  friend bool operator==(const VirtualDisplayConfig&, const VirtualDisplayConfig&) = default;
};
KX_RECORD(VirtualDisplayConfig, KX_FIELD(width), KX_FIELD(height), KX_FIELD(presetValue), KX_FIELD(presetFlag),
          KX_FIELD(refreshRate), KX_FIELD(name))

// --- settings ------------------------------------------------------------------------

struct GlassesSettingsState {
  float fov = 0;
  bool pause3Dof = false;
  float glassesSensitivity = 0;
  float yawSensitivity = 0;
  float pitchSensitivity = 0;
  float rollSensitivity = 0;
  friend bool operator==(const GlassesSettingsState&, const GlassesSettingsState&) = default;
};
KX_RECORD(GlassesSettingsState, KX_FIELD(fov), KX_FIELD(pause3Dof), KX_FIELD(glassesSensitivity),
          KX_FIELD(yawSensitivity), KX_FIELD(pitchSensitivity), KX_FIELD(rollSensitivity))

struct GlassesSettingsUpdate {
  std::optional<float> fov;
  std::optional<bool> pause3Dof;
  std::optional<float> glassesSensitivity;
  std::optional<float> yawSensitivity;
  std::optional<float> pitchSensitivity;
  std::optional<float> rollSensitivity;
  friend bool operator==(const GlassesSettingsUpdate&, const GlassesSettingsUpdate&) = default;
};
KX_RECORD(GlassesSettingsUpdate, KX_FIELD(fov), KX_FIELD(pause3Dof), KX_FIELD(glassesSensitivity),
          KX_FIELD(yawSensitivity), KX_FIELD(pitchSensitivity), KX_FIELD(rollSensitivity))

struct ZembraConfig {
  bool enable6Dof = false;
  bool useRawImuMode = false;
  std::optional<std::string> sdkPath;
  bool enableStat = false;
  friend bool operator==(const ZembraConfig&, const ZembraConfig&) = default;
};
KX_RECORD(ZembraConfig, KX_FIELD(enable6Dof), KX_FIELD(useRawImuMode), KX_FIELD(sdkPath), KX_FIELD(enableStat))

struct GlassesConfig {
  std::optional<ZembraConfig> zembra;
  bool enableCameraCallback = false;
  friend bool operator==(const GlassesConfig&, const GlassesConfig&) = default;
};
KX_RECORD(GlassesConfig, KX_FIELD(zembra), KX_FIELD(enableCameraCallback))

struct ImmersiveAsset {
  std::string name;
  std::string path;
  friend bool operator==(const ImmersiveAsset&, const ImmersiveAsset&) = default;
};
KX_RECORD(ImmersiveAsset, KX_FIELD(name), KX_FIELD(path))

struct CliArgs {
  std::optional<RenderingWindow> monitor;
  std::optional<ArDeviceType> arDevice;
  std::optional<std::pair<std::int32_t, std::int32_t>> fixedRowColumn;
  std::vector<RenderingWindow> initialRenderingMonitors;
  std::optional<std::string> ziVivazDisplaySetup;
  std::vector<ImmersiveAsset> immersiveAssets;
  bool useNative3Dof = false;
  friend bool operator==(const CliArgs&, const CliArgs&) = default;
};
KX_RECORD(CliArgs, KX_FIELD(monitor), KX_FIELD(arDevice), KX_FIELD(fixedRowColumn), KX_FIELD(initialRenderingMonitors),
          KX_FIELD(ziVivazDisplaySetup), KX_FIELD(immersiveAssets), KX_FIELD(useNative3Dof))

struct ImuConfigItem {
  bool enabled = true;
  float sensitivity = 1.0f;
  bool invert = false;
  float offset = 0.0f;
  std::optional<std::string> source;
  friend bool operator==(const ImuConfigItem&, const ImuConfigItem&) = default;
};
KX_RECORD(ImuConfigItem, KX_FIELD(enabled), KX_FIELD(sensitivity), KX_FIELD(invert), KX_FIELD(offset),
          KX_FIELD(source))

struct ImuConfig {
  ImuConfigItem yaw;
  ImuConfigItem pitch;
  ImuConfigItem roll;
  friend bool operator==(const ImuConfig&, const ImuConfig&) = default;
};
KX_RECORD(ImuConfig, KX_FIELD(yaw), KX_FIELD(pitch), KX_FIELD(roll))

// --- ImuFilterType ---------------------------------------------------------------------

namespace imu_filter_type {
struct Plain { static constexpr std::int32_t kTag = 0; };
KX_BRIDGE_VARIANT(Plain, "plain")
struct Madgwick {
  static constexpr std::int32_t kTag = 1;
  double beta = 0;
};
KX_BRIDGE_VARIANT(Madgwick, "madgwick", KX_FIELD(beta))
struct Mahony {
  static constexpr std::int32_t kTag = 2;
  double kp = 0;
  double ki = 0;
};
KX_BRIDGE_VARIANT(Mahony, "mahony", KX_FIELD(kp), KX_FIELD(ki))
struct FusionAhrs {
  static constexpr std::int32_t kTag = 3;
  float gain = 0;
  float gyroscopeRange = 0;
  float accelerationRejection = 0;
  float magneticRejection = 0;
};
KX_BRIDGE_VARIANT(FusionAhrs, "fusionAhrs", KX_FIELD(gain), KX_FIELD(gyroscopeRange),
                  KX_FIELD(accelerationRejection), KX_FIELD(magneticRejection))
}  // namespace imu_filter_type
using ImuFilterType = std::variant<imu_filter_type::Plain, imu_filter_type::Madgwick, imu_filter_type::Mahony,
                                   imu_filter_type::FusionAhrs>;
namespace imu_filter_type {
KX_BRIDGE_UNION(ImuFilterType)
}

// --- FusionCommand (the variants the control application makes) -----------------------

namespace fusion_command {
struct StartCalibration { static constexpr std::int32_t kTag = 0; };
KX_BRIDGE_VARIANT(StartCalibration, "startCalibration")
struct StopCalibration { static constexpr std::int32_t kTag = 1; };
KX_BRIDGE_VARIANT(StopCalibration, "stopCalibration")
struct ResetCalibration { static constexpr std::int32_t kTag = 2; };
KX_BRIDGE_VARIANT(ResetCalibration, "resetCalibration")
struct Recenter { static constexpr std::int32_t kTag = 4; };
KX_BRIDGE_VARIANT(Recenter, "recenter")
struct SetImuFilter {
  static constexpr std::int32_t kTag = 6;
  ImuFilterType field0;
};
KX_BRIDGE_VARIANT(SetImuFilter, "setImuFilter", KX_FIELD(field0))
}  // namespace fusion_command
using FusionCommand = std::variant<fusion_command::StartCalibration, fusion_command::StopCalibration,
                                   fusion_command::ResetCalibration, fusion_command::Recenter,
                                   fusion_command::SetImuFilter>;
namespace fusion_command {
KX_BRIDGE_UNION(FusionCommand)
}

// --- ServerMessage ---------------------------------------------------------------------
// The control application makes tags 3 to 10 and 12 to 17; Ping, Pong and
// Exit are kept for tools and tests that drive the renderer directly. Tag 11
// (hand data) is the renderer's own and has no form here.

namespace server_message {
struct Ping { static constexpr std::int32_t kTag = 0; };
KX_BRIDGE_VARIANT(Ping, "ping")
struct Pong { static constexpr std::int32_t kTag = 1; };
KX_BRIDGE_VARIANT(Pong, "pong")
struct Exit { static constexpr std::int32_t kTag = 2; };
KX_BRIDGE_VARIANT(Exit, "exit")
struct MoveMouseToZiVivaz { static constexpr std::int32_t kTag = 3; };
KX_BRIDGE_VARIANT(MoveMouseToZiVivaz, "moveMouseToZiVivaz")
struct Activate {
  static constexpr std::int32_t kTag = 4;
  RenderingWindow field0;
};
KX_BRIDGE_VARIANT(Activate, "activate", KX_FIELD(field0))
struct Deactivate {
  static constexpr std::int32_t kTag = 5;
  RenderingWindow field0;
};
KX_BRIDGE_VARIANT(Deactivate, "deactivate", KX_FIELD(field0))
struct ShowPopup {
  static constexpr std::int32_t kTag = 6;
  std::string field0;
};
KX_BRIDGE_VARIANT(ShowPopup, "showPopup", KX_FIELD(field0))
struct StartCalibration { static constexpr std::int32_t kTag = 7; };
KX_BRIDGE_VARIANT(StartCalibration, "startCalibration")
struct GlassesCommand {
  static constexpr std::int32_t kTag = 8;
  FusionCommand field0;
};
KX_BRIDGE_VARIANT(GlassesCommand, "glassesCommand", KX_FIELD(field0))
struct ReloadImuConfig { static constexpr std::int32_t kTag = 9; };
KX_BRIDGE_VARIANT(ReloadImuConfig, "reloadImuConfig")
struct HotKeyAction {
  static constexpr std::int32_t kTag = 10;
  ::kx::bridge::HotKeyAction field0 = ::kx::bridge::HotKeyAction::recenter;
};
KX_BRIDGE_VARIANT(HotKeyAction, "hotKeyAction", KX_FIELD(field0))
struct CameraMoveInput {
  static constexpr std::int32_t kTag = 12;
  float field0 = 0;
  float field1 = 0;
  float field2 = 0;
};
KX_BRIDGE_VARIANT(CameraMoveInput, "cameraMoveInput", KX_FIELD(field0), KX_FIELD(field1), KX_FIELD(field2))
struct ZoomOutCamera { static constexpr std::int32_t kTag = 13; };
KX_BRIDGE_VARIANT(ZoomOutCamera, "zoomOutCamera")
struct SyncDisplayPositions { static constexpr std::int32_t kTag = 14; };
KX_BRIDGE_VARIANT(SyncDisplayPositions, "syncDisplayPositions")
struct UpdateGlassesSettings {
  static constexpr std::int32_t kTag = 15;
  GlassesSettingsUpdate field0;
};
KX_BRIDGE_VARIANT(UpdateGlassesSettings, "updateGlassesSettings", KX_FIELD(field0))
struct SyncGlassesSettings { static constexpr std::int32_t kTag = 16; };
KX_BRIDGE_VARIANT(SyncGlassesSettings, "syncGlassesSettings")
struct KeyboardInput {
  static constexpr std::int32_t kTag = 17;
  std::string field0;
  bool field1 = false;
};
KX_BRIDGE_VARIANT(KeyboardInput, "keyboardInput", KX_FIELD(field0), KX_FIELD(field1))
}  // namespace server_message
using ServerMessage =
    std::variant<server_message::Ping, server_message::Pong, server_message::Exit, server_message::MoveMouseToZiVivaz,
                 server_message::Activate, server_message::Deactivate, server_message::ShowPopup,
                 server_message::StartCalibration, server_message::GlassesCommand, server_message::ReloadImuConfig,
                 server_message::HotKeyAction, server_message::CameraMoveInput, server_message::ZoomOutCamera,
                 server_message::SyncDisplayPositions, server_message::UpdateGlassesSettings,
                 server_message::SyncGlassesSettings, server_message::KeyboardInput>;
namespace server_message {
KX_BRIDGE_UNION(ServerMessage)
}

// --- FusionEvent -------------------------------------------------------------------------

namespace fusion_event {
struct CalibrationProgress {
  static constexpr std::int32_t kTag = 0;
  float field0 = 0;
};
KX_BRIDGE_VARIANT(CalibrationProgress, "calibrationProgress", KX_FIELD(field0))
struct CalibrationStarted {
  static constexpr std::int32_t kTag = 1;
  bool field0 = false;
};
KX_BRIDGE_VARIANT(CalibrationStarted, "calibrationStarted", KX_FIELD(field0))
struct Calibrated {
  static constexpr std::int32_t kTag = 2;
  bool field0 = false;
};
KX_BRIDGE_VARIANT(Calibrated, "calibrated", KX_FIELD(field0))
struct GlassConnected {
  static constexpr std::int32_t kTag = 3;
  std::string field0;
};
KX_BRIDGE_VARIANT(GlassConnected, "glassConnected", KX_FIELD(field0))
struct GlassDisconnected {
  static constexpr std::int32_t kTag = 4;
  std::string field0;
};
KX_BRIDGE_VARIANT(GlassDisconnected, "glassDisconnected", KX_FIELD(field0))
struct UpdateImu {
  static constexpr std::int32_t kTag = 5;
  std::vector<float> field0;                 // orientation x, y, z, w
  std::optional<std::vector<float>> field1;  // position
};
KX_BRIDGE_VARIANT(UpdateImu, "updateImu", KX_FIELD(field0), KX_FIELD(field1))
struct ZembraStatReport {
  static constexpr std::int32_t kTag = 6;
  bool field0 = false;
  std::optional<std::string> field1;
};
KX_BRIDGE_VARIANT(ZembraStatReport, "zembraStatReport", KX_FIELD(field0), KX_FIELD(field1))
struct Error {
  static constexpr std::int32_t kTag = 7;
  std::string field0;
};
KX_BRIDGE_VARIANT(Error, "error", KX_FIELD(field0))
}  // namespace fusion_event
using FusionEvent =
    std::variant<fusion_event::CalibrationProgress, fusion_event::CalibrationStarted, fusion_event::Calibrated,
                 fusion_event::GlassConnected, fusion_event::GlassDisconnected, fusion_event::UpdateImu,
                 fusion_event::ZembraStatReport, fusion_event::Error>;
namespace fusion_event {
KX_BRIDGE_UNION(FusionEvent)
}

// --- ClientMessage -----------------------------------------------------------------------

namespace client_message {
struct Ping { static constexpr std::int32_t kTag = 0; };
KX_BRIDGE_VARIANT(Ping, "ping")
struct Pong { static constexpr std::int32_t kTag = 1; };
KX_BRIDGE_VARIANT(Pong, "pong")
struct Connected { static constexpr std::int32_t kTag = 2; };
KX_BRIDGE_VARIANT(Connected, "connected")
struct Disconnected { static constexpr std::int32_t kTag = 3; };
KX_BRIDGE_VARIANT(Disconnected, "disconnected")
struct AddDisplay {
  static constexpr std::int32_t kTag = 4;
  float field0 = 0;  // width
  float field1 = 0;  // height
};
KX_BRIDGE_VARIANT(AddDisplay, "addDisplay", KX_FIELD(field0), KX_FIELD(field1))
struct RemoveAllDisplays { static constexpr std::int32_t kTag = 5; };
KX_BRIDGE_VARIANT(RemoveAllDisplays, "removeAllDisplays")
struct RemoveDisplay {
  static constexpr std::int32_t kTag = 6;
  RenderingWindow field0;
};
KX_BRIDGE_VARIANT(RemoveDisplay, "removeDisplay", KX_FIELD(field0))
struct CopyDisplay {
  static constexpr std::int32_t kTag = 7;
  RenderingWindow field0;
};
KX_BRIDGE_VARIANT(CopyDisplay, "copyDisplay", KX_FIELD(field0))
struct BringAppToCurrentDisplay { static constexpr std::int32_t kTag = 8; };
KX_BRIDGE_VARIANT(BringAppToCurrentDisplay, "bringAppToCurrentDisplay")
struct CalibrationStarted { static constexpr std::int32_t kTag = 9; };
KX_BRIDGE_VARIANT(CalibrationStarted, "calibrationStarted")
struct CalibrationComplete { static constexpr std::int32_t kTag = 10; };
KX_BRIDGE_VARIANT(CalibrationComplete, "calibrationComplete")
struct GlassesFusionEvent {
  static constexpr std::int32_t kTag = 11;
  FusionEvent field0;
};
KX_BRIDGE_VARIANT(GlassesFusionEvent, "glassesFusionEvent", KX_FIELD(field0))
struct GlassesSettingsChanged {
  static constexpr std::int32_t kTag = 12;
  GlassesSettingsState field0;
};
KX_BRIDGE_VARIANT(GlassesSettingsChanged, "glassesSettingsChanged", KX_FIELD(field0))
}  // namespace client_message
using ClientMessage =
    std::variant<client_message::Ping, client_message::Pong, client_message::Connected, client_message::Disconnected,
                 client_message::AddDisplay, client_message::RemoveAllDisplays, client_message::RemoveDisplay,
                 client_message::CopyDisplay, client_message::BringAppToCurrentDisplay,
                 client_message::CalibrationStarted, client_message::CalibrationComplete,
                 client_message::GlassesFusionEvent, client_message::GlassesSettingsChanged>;
namespace client_message {
KX_BRIDGE_UNION(ClientMessage)
}

}  // namespace kx::bridge
