#pragma once
// The product's icon, and icons the platform's style has no picture for,
// drawn in the theme's text colour so that they show on its dark surfaces.
//
// Thread: the GUI thread only.

#include <QIcon>

namespace kx::app {

/// The product: the glasses on the violet disc.
QIcon productIcon();
/// A gear: the settings.
QIcon settingsIcon();

}  // namespace kx::app
