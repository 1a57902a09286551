#pragma once
// The in-renderer settings window "⚙" and its plugin.
//
// `app_menu` draws the window in every GUI frame: collapsed at first, placed
// where `AppSettings::menu_position` says, and every move of it is written
// back to that setting. While expanded, `window_contents` draws the
// sections in their fixed order. `handle_keyboard_input` collects the keys
// pressed while a key binding is being recorded.
//
// The "Passthrough" and "Hand Tracking" headers show only while the
// renderer was started with that option. The displays section is a hook in
// `PanelSections` (it lives with the screens): its header shows only while
// the hook is set.

#include <functional>

#include "ar_drivers/events.hpp"
#include "cli/ar_space_args.hpp"
#include "controller_ui/general_section.hpp"
#include "controller_ui/immersive_section.hpp"
#include "controller_ui/input_capture.hpp"
#include "controller_ui/panel_types.hpp"
#include "controller_ui/ui.hpp"
#include "data/ui_state.hpp"
#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/system.hpp"
#include "ipc_messages/messages.hpp"
#include "plugins/resource_register.hpp"

namespace tarvel::controller_ui {

using kx::tarvel::data::UiState;

/// The window's title (the gear sign); ImGui derives its identity from it.
inline constexpr std::string_view kWindowTitle = "\u2699";

/// Write access to the persisted settings the window edits.
struct PersistentParams {
  AppSettingsValue& app_settings;
  HandTrackingValue& hand_tracking_settings;
  /// Absent while no glasses state is loaded.
  GlassStateValue* glass_state;
  ImmersiveSceneValue& immersive_scene_persistent;
  GlobalHotKeysValue& global_hotkeys;
  InputControllerValue& input_controller;
  DisplaySetupValue& ar_space_display_setup;
};

/// The messages the window writes.
struct MessageParams {
  kx::engine::MessageWriter<kx::ipc::ClientMessage> client_message;
  kx::engine::MessageWriter<kx::ar_driver_utils::events::FusionCommand> glass_fusion_writer;
};

struct PanelSections;

/// Everything the window contents work on, for one frame.
struct WindowContents {
  kx::engine::Commands& commands;
  UiState& ui_state;
  plugins::AppState& app_state;
  kx::engine::MessageWriter<kx::engine::AppExit> exit;
  PersistentParams persistent;
  MessageParams messages;
  SceneQuery& immersive_assets;
  const OverlayQuery& overlays;
  CameraList& cameras;
  const CameraListing& camera_listing;
  const data::ZiVivazArgs& args;
  const PanelSections& sections;
};

/// Draws one section's body.
using SectionBody = std::function<void(Ui&, WindowContents&)>;

/// Bodies of the sections whose features are built elsewhere (a resource).
struct PanelSections {
  /// "💻 Display": the screens, virtual displays and saved setups.
  SectionBody display;
};

/// How the window draws its texts (a resource).
struct PanelGui {
  GuiTextFn text = nullptr;
};

/// The headers in order, separated by lines, and the exit row.
void window_contents(Ui& ui, WindowContents& contents);

/// Draws the settings window (nothing outside an ImGui frame) and writes a
/// moved window's position to `AppSettings` at once.
void app_menu(kx::engine::Commands commands, kx::engine::ResMut<UiState> ui_state,
              kx::engine::ResMut<plugins::AppState> app_state, kx::engine::MessageWriter<kx::engine::AppExit> exit,
              kx::engine::ResMut<AppSettingsValue> app_settings, kx::engine::ResMut<HandTrackingValue> hand_tracking,
              kx::engine::Option<kx::engine::ResMut<GlassStateValue>> glass_state,
              kx::engine::ResMut<ImmersiveSceneValue> immersive_scene, kx::engine::ResMut<GlobalHotKeysValue> hotkeys,
              kx::engine::ResMut<InputControllerValue> input_controller,
              kx::engine::ResMut<DisplaySetupValue> display_setup,
              kx::engine::MessageWriter<kx::ipc::ClientMessage> client_message,
              kx::engine::MessageWriter<kx::ar_driver_utils::events::FusionCommand> fusion, SceneQuery immersive_assets,
              OverlayQuery overlays, kx::engine::Local<CameraList> cameras, kx::engine::Res<CameraListing> listing,
              kx::engine::Res<data::ZiVivazArgs> args, kx::engine::Res<PanelSections> sections,
              kx::engine::Res<PanelGui> gui, kx::engine::Option<kx::engine::ResMut<WidgetTrace>> trace);

/// Appends each key that went down in this frame to the recorded keys,
/// unless it is there already.
void handle_keyboard_input(kx::engine::Option<kx::engine::Res<kx::engine::ButtonInput<kx::engine::KeyCode>>> keys,
                           kx::engine::ResMut<UiState> ui_state);

/// Run condition: a key binding is being recorded.
bool is_capturing_binding(kx::engine::Res<UiState> ui_state);

/// The key-binding key of an engine key code (same name).
std::optional<kx::input_events::BindableKey> bindable_key_of(kx::engine::KeyCode key);

struct ControllerUiPlugin {
  /// Rewrites texts for the GUI font (the engine's `gui_text`).
  GuiTextFn gui_text = nullptr;
  /// The schedule that runs between the GUI pass's begin and end of an
  /// ImGui frame.
  kx::engine::Schedule gui_schedule = kx::engine::Schedule::Update;
  /// Keeps the engine's `GuiWants` after the window is drawn; only for an
  /// ImGui frame driven without the GUI's engine plugin, which keeps them
  /// itself.
  bool publish_input_wants = false;
  CameraLister list_cameras;
  PanelSections sections;

  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::controller_ui
