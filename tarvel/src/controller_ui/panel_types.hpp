#pragma once
// The persisted settings values the panel edits, by their resource types.

#include "base/print_line.hpp"
#include "common_qor/display_setup.hpp"
#include "data/app_settings.hpp"
#include "data/glass_state.hpp"
#include "data/global_hotkeys.hpp"
#include "data/hand_tracking_settings.hpp"
#include "data/immersive_scene.hpp"
#include "data/input_controller.hpp"
#include "persistent/persistent.hpp"

namespace tarvel::controller_ui {

using AppSettingsValue = kx::persistent::Persistent<kx::tarvel::data::AppSettings>;
using HandTrackingValue = kx::persistent::Persistent<kx::tarvel::data::HandTrackingSettings>;
using GlassStateValue = kx::persistent::Persistent<kx::tarvel::data::GlassState>;
using ImmersiveSceneValue = kx::persistent::Persistent<kx::tarvel::data::ImmersiveScenePersistent>;
using GlobalHotKeysValue = kx::persistent::Persistent<kx::tarvel::data::GlobalHotKeys>;
using InputControllerValue = kx::persistent::Persistent<kx::tarvel::data::InputController>;
using DisplaySetupValue = kx::persistent::Persistent<kx::common_qor::ZiVivazDisplaySetup>;

/// Prints one line on standard output (the renderer's event lines).
using kx::print_line;

}  // namespace tarvel::controller_ui
