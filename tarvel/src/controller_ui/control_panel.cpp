#include "controller_ui/control_panel.hpp"

#include <algorithm>
#include <cfloat>

#include "controller_ui/display_section.hpp"
#include "controller_ui/glasses_section.hpp"
#include "controller_ui/hand_tracking_section.hpp"
#include "controller_ui/key_bindings_editor.hpp"
#include "controller_ui/panel_controls.hpp"
#include "engine/schedule.hpp"

namespace tarvel::controller_ui {

using kx::engine::Commands;
using kx::engine::Local;
using kx::engine::MessageWriter;
using kx::engine::Option;
using kx::engine::Res;
using kx::engine::ResMut;
using kx::tarvel::data::AppSettings;

void window_contents(Ui& ui, WindowContents& c) {
  if (c.sections.display) {
    ui.collapsing("\U0001F4BB Display", [&] { c.sections.display(ui, c); });
    ui.separator();
  }
  // Both glasses headers share one title, so they share their open state.
  if (c.persistent.glass_state != nullptr) {
    ui.collapsing("\U0001F453 Glasses", [&] {
      glasses_section(ui, c.persistent.app_settings, *c.persistent.glass_state, c.messages.client_message,
                      c.commands);
    });
    ui.separator();
    ui.collapsing("\U0001F504 Calibration",
                  [&] { calibration_section(ui, *c.persistent.glass_state, c.messages.glass_fusion_writer); });
  } else {
    ui.collapsing("\U0001F453 Glasses", [&] { ui.label("No glasses connected"); });
  }
  if (!c.immersive_assets.empty()) {
    ui.separator();
    ui.collapsing("\U0001F4BB Immersive Environment", [&] {
      immersive_environment_section(ui, c.immersive_assets, c.persistent.immersive_scene_persistent);
    });
  }
  if (c.args.passthrough_mode) {
    ui.separator();
    ui.collapsing("Passthrough", [&] {
      passthrough_section(ui, c.persistent.app_settings, c.cameras, c.camera_listing);
    });
  }
  if (c.args.hand_tracking) {
    ui.separator();
    ui.collapsing("Hand Tracking", [&] { hand_tracking_section(ui, c.persistent.hand_tracking_settings); });
  }
  ui.separator();
  key_bindings_sections(ui, c.persistent.global_hotkeys, c.persistent.input_controller, c.ui_state.key_recording);
  ui.separator();
  ui.collapsing("Advanced",
                [&] { general_section(ui, c.persistent.app_settings, c.app_state, c.overlays, c.commands); });
  ui.separator();
  exit_row(ui, c.exit);
}

namespace {
// Wide enough for the panel's widest row, in the font it is drawn with, so
// that no label or button is cut at the right edge; at least 340 points.
float default_width(const Ui& ui) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row = ImGui::CalcTextSize(ui.text(kAutoSyncDescription).c_str()).x;
  return std::max(340.0f, row + style.WindowPadding.x * 2.0f + style.ScrollbarSize + style.ItemSpacing.x);
}
}  // namespace

void app_menu(Commands commands, ResMut<UiState> ui_state, ResMut<plugins::AppState> app_state,
              MessageWriter<kx::engine::AppExit> exit, ResMut<AppSettingsValue> app_settings,
              ResMut<HandTrackingValue> hand_tracking, Option<ResMut<GlassStateValue>> glass_state,
              ResMut<ImmersiveSceneValue> immersive_scene, ResMut<GlobalHotKeysValue> hotkeys,
              ResMut<InputControllerValue> input_controller, ResMut<DisplaySetupValue> display_setup,
              MessageWriter<kx::ipc::ClientMessage> client_message,
              MessageWriter<kx::ar_driver_utils::events::FusionCommand> fusion, SceneQuery immersive_assets,
              OverlayQuery overlays, Local<CameraList> cameras, Res<CameraListing> listing,
              Res<data::ZiVivazArgs> args, Res<PanelSections> sections, Res<PanelGui> gui,
              Option<ResMut<WidgetTrace>> trace) {
  if (!gui_frame_active()) return;
  if (trace) trace->items.clear();
  Ui ui(gui->text, trace.get());

  const std::array<float, 2> stored = app_settings->get().menu_position;
  ImGui::SetNextWindowPos(ImVec2(stored[0], stored[1]), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowCollapsed(true, ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(default_width(ui), 420.0f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(96.0f, 32.0f), ImVec2(FLT_MAX, FLT_MAX));
  const bool expanded = ImGui::Begin(ui.text(kWindowTitle).c_str(), nullptr, ImGuiWindowFlags_HorizontalScrollbar);
  const ImVec2 position = ImGui::GetWindowPos();
  {
    const ImVec2 size = ImGui::GetWindowSize();
    ui.note_rect(kWindowTitle, position, ImVec2(position.x + size.x, position.y + ImGui::GetFrameHeight()));
  }
  if (expanded) {
    WindowContents contents{
        commands,
        *ui_state,
        *app_state,
        exit,
        PersistentParams{*app_settings, *hand_tracking, glass_state.get(), *immersive_scene, *hotkeys,
                         *input_controller, *display_setup},
        MessageParams{client_message, fusion},
        immersive_assets,
        overlays,
        *cameras,
        *listing,
        *args,
        *sections,
    };
    window_contents(ui, contents);
  }
  ImGui::End();

  // Any move counts, however small: the next run opens the window there.
  if (position.x != stored[0] || position.y != stored[1]) {
    (void)app_settings->update([&](AppSettings& s) { s.menu_position = {position.x, position.y}; });
  }
}

std::optional<kx::input_events::BindableKey> bindable_key_of(kx::engine::KeyCode key) {
  return kx::input_events::bindable_key_from_name(kx::engine::key_code_name(key));
}

void handle_keyboard_input(Option<Res<kx::engine::ButtonInput<kx::engine::KeyCode>>> keys,
                           ResMut<UiState> ui_state) {
  if (!keys) return;
  for (const kx::engine::KeyCode key : keys->get_just_pressed()) {
    if (const auto bindable = bindable_key_of(key)) ui_state->key_recording.record(*bindable);
  }
}

bool is_capturing_binding(Res<UiState> ui_state) { return ui_state->key_recording.is_capturing(); }

void ControllerUiPlugin::build(kx::engine::App& app) const {
  app.insert_resource(PanelGui{gui_text});
  app.insert_resource(CameraListing{list_cameras});
  app.insert_resource(sections);
  app.init_resource<kx::engine::GuiWants>();
  app.add_systems(gui_schedule,
                  kx::engine::system(app_menu).run_if(kx::engine::resource_exists<GlobalHotKeysValue>()));
  if (publish_input_wants) app.add_systems(gui_schedule, publish_gui_input_wants);
  app.add_systems(kx::engine::Schedule::Update, kx::engine::system(handle_keyboard_input).run_if(is_capturing_binding));
}

}  // namespace tarvel::controller_ui
