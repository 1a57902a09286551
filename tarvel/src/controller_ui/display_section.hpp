#pragma once
// The "💻 Display" section: the screens with their remove and copy buttons,
// curvature, position and rotation; new virtual displays of a chosen size
// and the removal of all of them; saving the screens as a named display
// setup; the switches for display control and for syncing the desktop's
// monitor positions; the reset and sync buttons and the recenter keys.
//
// The screens are changed in place (a new curvature rebuilds the mesh under
// its handle); the control application hears of remove, copy and add
// through the UI link's outgoing messages; reset and sync go out as
// workspace triggers.

#include <optional>
#include <string_view>

#include "controller_ui/control_panel.hpp"
#include "controller_ui/ui.hpp"

namespace tarvel::controller_ui {

/// The line under the monitor sync switch: the widest row of the panel.
inline constexpr std::string_view kAutoSyncDescription =
    "Auto sync monitor positions in operating system with the displays";

/// A size text as "➕ Add Display" reads it: a decimal number with nothing
/// around it; none otherwise.
std::optional<float> parse_display_size(std::string_view text);

/// The section's body (a `PanelSections::display` hook).
void display_section(Ui& ui, WindowContents& contents);

}  // namespace tarvel::controller_ui
