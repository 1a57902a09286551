#pragma once
// Small pieces of the settings window: the input controller's sensitivity
// sliders, the key-binding instructions, the title-and-description line of
// a binding row, the exit row and an empty piece.

#include <string_view>

#include "cli/ar_space_args.hpp"
#include "controller_ui/panel_types.hpp"
#include "controller_ui/ui.hpp"
#include "engine/app.hpp"
#include "engine/system.hpp"

namespace tarvel::controller_ui {

/// The renderer's version, as its command line reports it.
inline constexpr std::string_view kRendererVersion = tarvel::data::kVersion;

/// "Sensitivity", "Rotation Sensitivity", "Walk Speed" and "Run Speed";
/// each change saves the input controller at once.
void sensitivity_sliders(Ui& ui, InputControllerValue& input_controller);

/// The four lines of the "Instructions" group.
void instruction_lines(Ui& ui);

/// A binding's title with its description below in smaller grey text.
void title_and_description(Ui& ui, std::string_view title, std::string_view description);

/// Name and description of an input action.
std::string_view input_action_title(kx::tarvel::data::InputAction action);
std::string_view input_action_description(kx::tarvel::data::InputAction action);

/// The action's name and description as a binding row shows them.
void action_row(Ui& ui, kx::tarvel::data::InputAction action);

/// "🚪 Exit" (a click asks the engine to end the renderer with success) and
/// beside it "Version: 0.0.1".
void exit_row(Ui& ui, const kx::engine::MessageWriter<kx::engine::AppExit>& exit);

/// Draws nothing.
void empty_piece(Ui& ui);

}  // namespace tarvel::controller_ui
