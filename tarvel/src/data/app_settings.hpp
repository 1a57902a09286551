#pragma once
// `AppSettings`: general settings of the renderer, persisted under the name
// "app_settings": where the settings menu sits, the fields of view of the
// view and passthrough cameras, the passthrough camera choice and four
// switches.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/describe.hpp"

namespace kx::tarvel::data {

struct AppSettings {
  /// Position of the settings menu window in the in-renderer UI.
  std::array<float, 2> menu_position{50, 50};
  /// Field of view of the view camera, degrees.
  float camera_fov_angle = 25;
  /// The passthrough camera as text (a listed camera, an index, a device
  /// path or "usb"); absent means "usb".
  std::optional<std::string> passthrough_camera_uid;
  /// Older numeric form of the camera choice; cleared whenever a camera is
  /// picked or typed.
  std::optional<std::uint32_t> passthrough_camera_id;
  /// Field of view of the passthrough camera, degrees (clamped to 45..170
  /// where it is used).
  float passthrough_fov_angle = 90;
  bool passthrough_enabled = true;
  bool show_system_info = false;
  bool should_show_recenter_hint = true;
  bool auto_sync_monitors = true;

  bool operator==(const AppSettings&) const = default;
};
KX_RECORD(AppSettings, KX_FIELD(menu_position), KX_FIELD(camera_fov_angle), KX_FIELD(passthrough_camera_uid),
          KX_FIELD(passthrough_camera_id), KX_FIELD_DEFAULT(passthrough_fov_angle),
          KX_FIELD_DEFAULT(passthrough_enabled), KX_FIELD(show_system_info), KX_FIELD(should_show_recenter_hint),
          KX_FIELD(auto_sync_monitors))

/// The stored form of a typed or picked camera: white space trimmed, an
/// empty text absent.
std::optional<std::string> passthrough_camera_uid_from_text(std::string_view typed);

}  // namespace kx::tarvel::data
