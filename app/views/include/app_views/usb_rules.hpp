#pragma once
// Installing the USB udev rules that give the glasses drivers access to the
// glasses: through pkexec when it is there, else by showing the command to
// run as root (with a button that copies it).
//
// Thread: the GUI thread only.

#include <QWidget>

#include "app_common/task.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app {

/// The row title and description that offer the installation.
inline constexpr const char* kInstallUsbRulesTitle = "Install/Update USB Udev Rules";
inline constexpr const char* kInstallUsbRulesDescription =
    "To access USB devices, udev rules need to be installed. Please reconnect your glasses once the rules are "
    "installed.";

/// Runs the installation; `from` is the screen that asked, nothing is shown
/// once it has gone away.
Task<void> installLinuxUdevRules(ScreenContext& context, QWidget* from);

}  // namespace kx::app
