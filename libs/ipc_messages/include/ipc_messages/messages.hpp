#pragma once
// The messages of the local socket between the control application and the
// renderer: `ServerMessage` (control application to renderer) and
// `ClientMessage` (renderer to control application), one compact JSON text
// per message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ar_drivers/events.hpp"
#include "base/describe.hpp"
#include "common_qor/hotkey_action.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/rendering_window.hpp"

namespace kx::ipc {

using ar_driver_utils::events::FusionCommand;
using ar_driver_utils::events::FusionEvent;
using common_qor::RenderingWindow;

/// Requested change of the glasses settings; an absent field leaves its
/// setting unchanged. The fields take effect in declaration order.
struct GlassesSettingsUpdate {
  std::optional<float> camera_fov;
  std::optional<bool> pause_3dof;
  /// Overall sensitivity; also becomes the yaw, pitch and roll sensitivity.
  std::optional<float> glasses_sensitivity;
  std::optional<float> yaw_sensitivity;
  std::optional<float> pitch_sensitivity;
  std::optional<float> roll_sensitivity;
  bool operator==(const GlassesSettingsUpdate&) const = default;
};
KX_RECORD(GlassesSettingsUpdate, KX_FIELD(camera_fov), KX_FIELD(pause_3dof), KX_FIELD(glasses_sensitivity),
          KX_FIELD(yaw_sensitivity), KX_FIELD(pitch_sensitivity), KX_FIELD(roll_sensitivity))

/// The renderer's current glasses settings, all six always present.
struct GlassesSettingsState {
  float camera_fov = 0;
  bool pause_3dof = false;
  float glasses_sensitivity = 0;
  float yaw_sensitivity = 0;
  float pitch_sensitivity = 0;
  float roll_sensitivity = 0;
  bool operator==(const GlassesSettingsState&) const = default;
};
KX_RECORD(GlassesSettingsState, KX_FIELD(camera_fov), KX_FIELD(pause_3dof), KX_FIELD(glasses_sensitivity),
          KX_FIELD(yaw_sensitivity), KX_FIELD(pitch_sensitivity), KX_FIELD(roll_sensitivity))

/// One hand landmark as the sender gives it.
struct HandLandmarkData {
  float x = 0;
  float y = 0;
  float z = 0;
  float visibility = 0;
  bool operator==(const HandLandmarkData&) const = default;
};
KX_RECORD(HandLandmarkData, KX_FIELD(x), KX_FIELD(y), KX_FIELD(z), KX_FIELD(visibility))

/// One detected hand; the landmarks refer to an image of the given size.
struct HandData {
  float score = 0;
  std::vector<HandLandmarkData> landmarks;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  bool is_left_hand = false;
  bool operator==(const HandData&) const = default;
};
KX_RECORD(HandData, KX_FIELD(score), KX_FIELD(landmarks), KX_FIELD(image_width), KX_FIELD(image_height),
          KX_FIELD(is_left_hand))

namespace server_message {
struct Ping {
  bool operator==(const Ping&) const = default;
};
KX_VARIANT_UNIT(Ping)
struct Pong {
  bool operator==(const Pong&) const = default;
};
KX_VARIANT_UNIT(Pong)
struct Exit {
  bool operator==(const Exit&) const = default;
};
KX_VARIANT_UNIT(Exit)
struct MoveMouseToZiVivaz {
  bool operator==(const MoveMouseToZiVivaz&) const = default;
};
KX_VARIANT_UNIT(MoveMouseToZiVivaz)
struct Activate {
  RenderingWindow window;
  bool operator==(const Activate&) const = default;
};
KX_VARIANT_NEWTYPE(Activate, window)
struct Deactivate {
  RenderingWindow window;
  bool operator==(const Deactivate&) const = default;
};
KX_VARIANT_NEWTYPE(Deactivate, window)
struct ShowPopup {
  std::string text;
  bool operator==(const ShowPopup&) const = default;
};
KX_VARIANT_NEWTYPE(ShowPopup, text)
struct StartCalibration {
  bool operator==(const StartCalibration&) const = default;
};
KX_VARIANT_UNIT(StartCalibration)
struct GlassesCommand {
  FusionCommand command;
  bool operator==(const GlassesCommand&) const = default;
};
KX_VARIANT_NEWTYPE(GlassesCommand, command)
struct ReloadImuConfig {
  bool operator==(const ReloadImuConfig&) const = default;
};
KX_VARIANT_UNIT(ReloadImuConfig)
struct HotKeyAction {
  common_qor::HotKeyAction action = common_qor::HotKeyAction::BackToZiVivaz;
  bool operator==(const HotKeyAction&) const = default;
};
KX_VARIANT_NEWTYPE(HotKeyAction, action)
struct HandData {
  std::vector<::kx::ipc::HandData> hands;
  bool operator==(const HandData&) const = default;
};
KX_VARIANT_NEWTYPE(HandData, hands)
/// Remote camera movement, one value per axis (-1, 0 or +1 from the move pad).
struct CameraMoveInput {
  float x = 0;
  float y = 0;
  float z = 0;
  bool operator==(const CameraMoveInput&) const = default;
};
KX_VARIANT_TUPLE(CameraMoveInput, x, y, z)
struct ZoomOutCamera {
  bool operator==(const ZoomOutCamera&) const = default;
};
KX_VARIANT_UNIT(ZoomOutCamera)
struct SyncDisplayPositions {
  bool operator==(const SyncDisplayPositions&) const = default;
};
KX_VARIANT_UNIT(SyncDisplayPositions)
struct UpdateGlassesSettings {
  GlassesSettingsUpdate update;
  bool operator==(const UpdateGlassesSettings&) const = default;
};
KX_VARIANT_NEWTYPE(UpdateGlassesSettings, update)
struct SyncGlassesSettings {
  bool operator==(const SyncGlassesSettings&) const = default;
};
KX_VARIANT_UNIT(SyncGlassesSettings)
/// A key of the control application's key capture, by its key-code name
/// ("KeyW"), pressed (true) or released (false).
struct KeyboardInput {
  std::string key;
  bool pressed = false;
  bool operator==(const KeyboardInput&) const = default;
};
KX_VARIANT_TUPLE(KeyboardInput, key, pressed)

using ServerMessage =
    std::variant<Ping, Pong, Exit, MoveMouseToZiVivaz, Activate, Deactivate, ShowPopup, StartCalibration,
                 GlassesCommand, ReloadImuConfig, HotKeyAction, HandData, CameraMoveInput, ZoomOutCamera,
                 SyncDisplayPositions, UpdateGlassesSettings, SyncGlassesSettings, KeyboardInput>;
KX_VARIANT_ENUM(ServerMessage)
}  // namespace server_message
using server_message::ServerMessage;

namespace client_message {
struct Ping {
  bool operator==(const Ping&) const = default;
};
KX_VARIANT_UNIT(Ping)
struct Pong {
  bool operator==(const Pong&) const = default;
};
KX_VARIANT_UNIT(Pong)
struct Connected {
  bool operator==(const Connected&) const = default;
};
KX_VARIANT_UNIT(Connected)
struct Disconnected {
  bool operator==(const Disconnected&) const = default;
};
KX_VARIANT_UNIT(Disconnected)
/// Ask for a virtual display of this size in pixels.
struct AddDisplay {
  float width = 0;
  float height = 0;
  bool operator==(const AddDisplay&) const = default;
};
KX_VARIANT_TUPLE(AddDisplay, width, height)
struct RemoveAllDisplays {
  bool operator==(const RemoveAllDisplays&) const = default;
};
KX_VARIANT_UNIT(RemoveAllDisplays)
struct RemoveDisplay {
  RenderingWindow window;
  bool operator==(const RemoveDisplay&) const = default;
};
KX_VARIANT_NEWTYPE(RemoveDisplay, window)
struct CopyDisplay {
  RenderingWindow window;
  bool operator==(const CopyDisplay&) const = default;
};
KX_VARIANT_NEWTYPE(CopyDisplay, window)
struct BringAppToCurrentDisplay {
  bool operator==(const BringAppToCurrentDisplay&) const = default;
};
KX_VARIANT_UNIT(BringAppToCurrentDisplay)
struct CalibrationStarted {
  bool operator==(const CalibrationStarted&) const = default;
};
KX_VARIANT_UNIT(CalibrationStarted)
struct CalibrationComplete {
  bool operator==(const CalibrationComplete&) const = default;
};
KX_VARIANT_UNIT(CalibrationComplete)
struct GlassesFusionEvent {
  FusionEvent event;
  bool operator==(const GlassesFusionEvent&) const = default;
};
KX_VARIANT_NEWTYPE(GlassesFusionEvent, event)
struct GlassesSettingsChanged {
  GlassesSettingsState state;
  bool operator==(const GlassesSettingsChanged&) const = default;
};
KX_VARIANT_NEWTYPE(GlassesSettingsChanged, state)

using ClientMessage =
    std::variant<Ping, Pong, Connected, Disconnected, AddDisplay, RemoveAllDisplays, RemoveDisplay, CopyDisplay,
                 BringAppToCurrentDisplay, CalibrationStarted, CalibrationComplete, GlassesFusionEvent,
                 GlassesSettingsChanged>;
KX_VARIANT_ENUM(ClientMessage)
}  // namespace client_message
using client_message::ClientMessage;

/// Reads the message of one received text (one JSON document, nothing but
/// whitespace around it).
inline tl::expected<ServerMessage, json::Error> read_server_message(std::string_view text) {
  return json::from_str<ServerMessage>(text);
}

/// Appends the compact JSON text of the message to `out`.
inline void write_client_message(std::string& out, const ClientMessage& message) {
  json::write(out, message, json::Layout::Compact);
}

}  // namespace kx::ipc
