#include "data/settings_changes.hpp"

#include "base/log.hpp"

namespace kx::tarvel::data {

SaveResult set_passthrough_camera(persistent::Persistent<AppSettings>& settings, std::string_view typed) {
  return settings.update([&](AppSettings& s) {
    s.passthrough_camera_uid = passthrough_camera_uid_from_text(typed);
    s.passthrough_camera_id.reset();
  });
}

bool clear_legacy_passthrough_camera_id(persistent::Persistent<AppSettings>& settings) {
  const AppSettings& s = settings.get();
  if (s.passthrough_camera_uid || !s.passthrough_camera_id) return false;
  (void)settings.update([](AppSettings& v) { v.passthrough_camera_id.reset(); });
  KX_INFO("tarvel::data::app_settings",
          "Cleared legacy passthrough_camera_id; defaulting to USB/external when available");
  return true;
}

SaveResult reset_hand_tracking(persistent::Persistent<HandTrackingSettings>& settings) {
  return settings.update([](HandTrackingSettings& s) { s = HandTrackingSettings{}; });
}

SaveResult store_asset_placement(persistent::Persistent<ImmersiveScenePersistent>& scene, std::string asset,
                                 const common_qor::Transform& placement) {
  return scene.update([&](ImmersiveScenePersistent& m) { m.insert_or_assign(std::move(asset), placement); });
}

}  // namespace kx::tarvel::data
