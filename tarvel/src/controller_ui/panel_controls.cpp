#include "controller_ui/panel_controls.hpp"

#include <array>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "base/print_line.hpp"

namespace tarvel::controller_ui {

using kx::tarvel::data::InputAction;
using kx::tarvel::data::InputController;

using kx::print_line;

namespace {

struct SensitivitySlider {
  std::string_view label;
  float InputController::*field;
  float min;
  float max;
};

constexpr std::array kSensitivitySliders{
    SensitivitySlider{"Sensitivity", &InputController::sensitivity, 0.2f, 5.0f},
    SensitivitySlider{"Rotation Sensitivity", &InputController::rotation_sensitivity, 0.02f, 0.1f},
    SensitivitySlider{"Walk Speed", &InputController::walk_speed, 1.0f, 10.0f},
    SensitivitySlider{"Run Speed", &InputController::run_speed, 1.0f, 25.0f},
};

struct ActionText {
  InputAction action;
  std::string_view title;
  std::string_view description;
};

constexpr std::array kActionTexts{
    ActionText{InputAction::Forward, "Forward", "Move forward"},
    ActionText{InputAction::Back, "Back", "Move backward"},
    ActionText{InputAction::Left, "Left", "Move left"},
    ActionText{InputAction::Right, "Right", "Move right"},
    ActionText{InputAction::Up, "Up", "Move up"},
    ActionText{InputAction::Down, "Down", "Move down"},
    ActionText{InputAction::Run, "Run", "Hold Run key to move faster"},
    ActionText{InputAction::Recenter, "Recenter", "Recenter"},
    ActionText{InputAction::StartCalibration, "Start Calibration", "Start Calibration"},
    ActionText{InputAction::CurvatureIncrease, "Increase Curvature", "Hold a display with mouse to increase curvature"},
    ActionText{InputAction::CurvatureDecrease, "Decrease Curvature", "Hold a display with mouse to decrease curvature"},
    ActionText{InputAction::SyncDisplaysPositions, "Sync Displays Positions",
               "Sync Displays Positions of ZiVivaz and System"},
};

static_assert([] {
  for (std::size_t i = 0; i < kActionTexts.size(); ++i) {
    if (static_cast<std::size_t>(kActionTexts[i].action) != i) return false;
  }
  return true;
}(), "kActionTexts is in InputAction order");

const ActionText& action_text(InputAction action) { return kActionTexts[static_cast<std::size_t>(action)]; }

}  // namespace

void sensitivity_sliders(Ui& ui, InputControllerValue& input_controller) {
  for (const SensitivitySlider& s : kSensitivitySliders) {
    float value = input_controller.get().*s.field;
    if (ui.slider(s.label, value, s.min, s.max)) {
      // A failed save logs itself; the new value stays in use.
      (void)input_controller.update([&](InputController& c) { c.*s.field = value; });
    }
  }
}

void instruction_lines(Ui& ui) {
  ui.label("These key bindings will only work when you are in ZiVivaz");
  ui.label("Hold a display with Left Mouse and move to move it");
  ui.label("Hold a display with Right Mouse and move to rotate it");
  ui.label("Hold a display with Left/Right Mouse + KeyBindings to move/rotate it");
}

void title_and_description(Ui& ui, std::string_view title, std::string_view description) {
  ui.label(title);
  ui.small_label(description);
}

std::string_view input_action_title(InputAction action) { return action_text(action).title; }
std::string_view input_action_description(InputAction action) { return action_text(action).description; }

void action_row(Ui& ui, InputAction action) {
  title_and_description(ui, input_action_title(action), input_action_description(action));
}

void exit_row(Ui& ui, const kx::engine::MessageWriter<kx::engine::AppExit>& exit) {
  if (ui.button("\U0001F6AA Exit")) exit.write(kx::engine::AppExit::success());
  ui.same_line();
  ui.label(fmt::format("Version: {}", kRendererVersion));
}

void empty_piece(Ui&) {}

}  // namespace tarvel::controller_ui
