#pragma once
// The passthrough camera choice (the lower part of the "Passthrough"
// section) and the "Advanced" section (recenter hint and system-information
// switches). Both save `AppSettings` at once.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controller_ui/panel_types.hpp"
#include "controller_ui/ui.hpp"
#include "engine/commands.hpp"
#include "engine/query.hpp"
#include "plugins/diagnostic_manager.hpp"
#include "plugins/resource_register.hpp"

namespace tarvel::controller_ui {

/// One attached camera as the camera listing reports it.
struct CameraListEntry {
  std::string name;
  std::uint32_t index = 0;
  bool is_external = false;
  bool operator==(const CameraListEntry&) const = default;
};

/// Lists the attached cameras in index order; empty when they cannot be
/// listed. Runs on the engine's thread and blocks it.
using CameraLister = std::function<std::vector<CameraListEntry>()>;

/// The panel's camera listing (a resource); without a lister no camera is
/// ever found.
struct CameraListing {
  CameraLister list;
};

/// The cameras the panel knows, kept between frames by the panel system.
struct CameraList {
  std::vector<CameraListEntry> entries;
};

using OverlayQuery = kx::engine::Query<kx::engine::Entity,
                                       kx::engine::With<plugins::diagnostic_manager::DiagnosticsOverlayRecord>>;

/// The camera choice and the passthrough field of view; everything is
/// disabled (but still runs) while `passthrough_enabled` is off.
void camera_group(Ui& ui, bool passthrough_enabled, CameraList& cameras, const CameraListing& listing,
                  AppSettingsValue& app_settings);

/// The body of "Advanced".
void general_section(Ui& ui, AppSettingsValue& app_settings, plugins::AppState& app_state,
                     const OverlayQuery& overlays, kx::engine::Commands& commands);

}  // namespace tarvel::controller_ui
