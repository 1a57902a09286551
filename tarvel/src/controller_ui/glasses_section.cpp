#include "controller_ui/glasses_section.hpp"

#include <fmt/format.h>

#include "plugins/ui_connector.hpp"
#include "plugins/ui_triggers.hpp"

namespace tarvel::controller_ui {

namespace fc = kx::ar_driver_utils::events::fusion_command;
using kx::tarvel::data::GlassState;

namespace {

// The three axes: slider ids, invert labels and the fields they edit.
struct AxisRow {
  const char* slider_id;
  std::string_view invert_label;
  float GlassState::*sensitivity;
  bool GlassState::*invert;
};

constexpr AxisRow kAxisRows[] = {
    {"##yaw_sensitivity", "Invert | Yaw", &GlassState::yaw_sensitivity, &GlassState::invert_yaw},
    {"##pitch_sensitivity", "Invert | Pitch", &GlassState::pitch_sensitivity, &GlassState::invert_pitch},
    {"##roll_sensitivity", "Invert | Roll", &GlassState::roll_sensitivity, &GlassState::invert_roll},
};

// A failed save logs itself; the changed value stays in use.
void save(const GlassStateValue& glass_state) { (void)glass_state.persist(); }

void report(const kx::engine::MessageWriter<ClientMessage>& client_message, const AppSettingsValue& app_settings,
            const GlassStateValue& glass_state) {
  plugins::send_glasses_settings_changed(client_message, app_settings, glass_state);
}

void axis_sensitivity_row(Ui& ui, const AxisRow& row, GlassStateValue& glass_state, const AppSettingsValue& app_settings,
                          const kx::engine::MessageWriter<ClientMessage>& client_message) {
  GlassState& g = glass_state.get_mut();
  float sensitivity = g.*row.sensitivity;
  if (ui.slider(row.slider_id, sensitivity, 0.0f, 5.0f)) {
    g.*row.sensitivity = sensitivity;
    save(glass_state);
    report(client_message, app_settings, glass_state);
  }
  ui.same_line();
  bool invert = g.*row.invert;
  if (ui.checkbox(row.invert_label, invert)) {
    g.*row.invert = invert;
    save(glass_state);
  }
}

void six_dof_sensitivity_row(Ui& ui, GlassStateValue& glass_state) {
  float value = glass_state.get().six_dof_sensitivity;
  if (ui.slider("##six_dof_sensitivity", value, 0.0f, 20.0f)) {
    glass_state.get_mut().six_dof_sensitivity = value;
    save(glass_state);
  }
}

}  // namespace

void fov_row(Ui& ui, const AppSettingsValue& app_settings, kx::engine::Commands& commands) {
  float fov = app_settings.get().camera_fov_angle;
  if (ui.slider("##camera_fov", fov, 5.0f, 120.0f, "%.3f\u00B0")) {
    commands.trigger(plugins::UpdateCameraFovTrigger{fov});
  }
  ui.same_line();
  ui.label(fmt::format("{:.1f}\u00B0", fov));
  ui.same_line();
  if (ui.button("\U0001F504")) {
    fov = kDefaultCameraFov;
    commands.trigger(plugins::UpdateCameraFovTrigger{fov});
  }
}

void glasses_section(Ui& ui, AppSettingsValue& app_settings, GlassStateValue& glass_state,
                     const kx::engine::MessageWriter<ClientMessage>& client_message, kx::engine::Commands& commands) {
  GlassState& g = glass_state.get_mut();
  ui.label("Glasses: " + g.name);
  if (ui.checkbox("Pause 3dof", g.pause_3dof)) {
    save(glass_state);
    report(client_message, app_settings, glass_state);
  }
  // The control application's glasses settings have no 6DoF pause.
  if (ui.checkbox("Pause 6dof", g.pause_6dof)) save(glass_state);

  ui.separator();
  ui.label("Field of View (FOV)");
  fov_row(ui, app_settings, commands);
  ui.label("Please adjust sensitivity based on fov changes");

  ui.separator();
  for (const AxisRow& row : kAxisRows) axis_sensitivity_row(ui, row, glass_state, app_settings, client_message);
  float all = g.glasses_sensitivity;
  if (ui.slider("All", all, 0.0f, 5.0f)) {
    g.glasses_sensitivity = all;
    g.yaw_sensitivity = g.pitch_sensitivity = g.roll_sensitivity = all;
    save(glass_state);
    report(client_message, app_settings, glass_state);
  }

  ui.separator();
  ui.label("6DOF Sensitivity");
  six_dof_sensitivity_row(ui, glass_state);

  if (g.last_scaled_position) {
    ui.label("Position tracking: active");
  } else {
    ui.label("Position tracking: waiting for 6DOF data from glasses");
    ui.label("If glasses supports 6dof, try moving glasses around in proper lightning");
  }
}

void calibration_instructions(Ui& ui) {
  ui.label("1. Place the glasses on a flat, stable surface");
  ui.label("2. Keep them completely still during calibration");
  ui.label("3. Avoid magnetic interference");
  ui.label("4. Calibration takes 5-10 seconds");
  ui.label("5. Repeat if results are unsatisfactory");
  ui.label("6. Apply calibration when satisfied");
}

void calibration_section(Ui& ui, const GlassStateValue& glass_state,
                         const kx::engine::MessageWriter<FusionCommand>& fusion) {
  const GlassState& g = glass_state.get();
  if (g.is_calibrating) {
    ui.label("\U0001F504 Calibrating... Keep glasses still!");
    ui.progress_bar(g.calibration_progress.value_or(0.0f), "Progress");
    if (ui.button("Stop Calibration")) fusion.write(fc::StopCalibration{});
  } else {
    if (!g.is_calibrated) {
      if (ui.button("Calibrate")) fusion.write(fc::StartCalibration{});
    } else {
      if (ui.button("Reset Calibration")) fusion.write(fc::ResetCalibration{});
    }
    ui.label("Press space as shortcut to calibrate");
  }
  ui.collapsing("Calibration Instructions", [&] { calibration_instructions(ui); });
}

}  // namespace tarvel::controller_ui
