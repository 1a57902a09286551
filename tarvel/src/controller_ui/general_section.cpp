#include "controller_ui/general_section.hpp"

#include <fmt/format.h>

#include "data/settings_changes.hpp"

namespace tarvel::controller_ui {

using kx::tarvel::data::AppSettings;
using plugins::diagnostic_manager::DiagnosticsOverlayRecord;

void camera_group(Ui& ui, bool passthrough_enabled, CameraList& cameras, const CameraListing& listing,
                  AppSettingsValue& app_settings) {
  ui.disabled_if(!passthrough_enabled, [&] {
    // With no camera attached this asks again in every frame.
    if (cameras.entries.empty() && listing.list) cameras.entries = listing.list();
    if (ui.button("Refresh cameras")) cameras.entries = listing.list ? listing.list() : std::vector<CameraListEntry>{};

    const auto& uid = app_settings.get().passthrough_camera_uid;
    std::string working = uid ? *uid : std::string("usb");
    const std::string start = working;
    if (!cameras.entries.empty()) {
      ui.combo("Camera", start, [&] {
        if (ui.item("Auto (prefer USB/external)", working == "usb")) working = "usb";
        for (const CameraListEntry& c : cameras.entries) {
          const std::string value = std::to_string(c.index);
          const std::string label = fmt::format("[{}] {}{}", c.index, c.name, c.is_external ? " (external)" : "");
          if (ui.item(label, working == value)) working = value;
        }
      });
    } else {
      ui.label("No cameras found");
    }
    ui.label("Or enter index /dev/videoX / usb:");
    const bool typed = ui.text_field("##passthrough_camera", working);
    // Every keystroke stores the text typed so far.
    if (typed || working != start) (void)kx::tarvel::data::set_passthrough_camera(app_settings, working);

    float fov = app_settings.get().passthrough_fov_angle;
    if (ui.slider("Passthrough FOV", fov, 45.0f, 170.0f)) {
      (void)app_settings.update([&](AppSettings& s) { s.passthrough_fov_angle = fov; });
    }
  });
}

void general_section(Ui& ui, AppSettingsValue& app_settings, plugins::AppState& app_state,
                     const OverlayQuery& overlays, kx::engine::Commands& commands) {
  bool hint = app_settings.get().should_show_recenter_hint;
  if (ui.checkbox("Show Recenter Hint", hint)) {
    if (!hint) app_state.recenter_overlay_visible = false;
    (void)app_settings.update([&](AppSettings& s) { s.should_show_recenter_hint = hint; });
  }
  bool info = app_settings.get().show_system_info;
  if (ui.checkbox("Show System Info", info)) {
    (void)app_settings.update([&](AppSettings& s) { s.show_system_info = info; });
    if (info) {
      commands.spawn(DiagnosticsOverlayRecord::standard());
    } else {
      for (const kx::engine::Entity e : overlays) commands.entity(e).despawn();
    }
  }
}

}  // namespace tarvel::controller_ui
