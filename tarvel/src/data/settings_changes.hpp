#pragma once
// The settings files of the renderer and the changes that are written to
// them at once. Each change goes through `Persistent::update`, which saves
// the whole record right after the change; a failed save is logged by the
// persistence layer and the changed value stays in memory.

#include <string>
#include <string_view>

#include "common_qor/transform.hpp"
#include "data/app_settings.hpp"
#include "data/glass_state.hpp"
#include "data/hand_tracking_settings.hpp"
#include "data/immersive_scene.hpp"
#include "persistent/persistent.hpp"

namespace kx::tarvel::data {

// Names of the settings values (file name without ".json").
inline constexpr std::string_view kAppSettingsName = "app_settings";
inline constexpr std::string_view kHandTrackingSettingsName = "hand_tracking_settings";
inline constexpr std::string_view kImmersiveSceneName = "immersive_scene";
inline constexpr std::string_view kGlassStatePrefix = "glasses_state_";

/// "glasses_state_" followed by the glasses key.
inline std::string glass_state_name(std::string_view glasses_key) {
  return std::string(kGlassStatePrefix) + std::string(glasses_key);
}

using SaveResult = tl::expected<void, persistent::PersistenceError>;

/// A camera picked or typed in the panel: stores the trimmed text (an empty
/// text as absent), clears the legacy numeric id, and saves.
SaveResult set_passthrough_camera(persistent::Persistent<AppSettings>& settings, std::string_view typed);

/// At passthrough start: with no `passthrough_camera_uid` but a legacy
/// `passthrough_camera_id`, clears the id, saves and logs that the camera
/// defaults to USB. Returns whether it did.
bool clear_legacy_passthrough_camera_id(persistent::Persistent<AppSettings>& settings);

/// "Reset hand tracking": the whole record back to its default, saved.
SaveResult reset_hand_tracking(persistent::Persistent<HandTrackingSettings>& settings);

/// Stores `placement` under `asset`, replacing an earlier one, and saves.
SaveResult store_asset_placement(persistent::Persistent<ImmersiveScenePersistent>& scene, std::string asset,
                                 const common_qor::Transform& placement);

}  // namespace kx::tarvel::data
