#pragma once
// Moving the main window onto the display under the mouse pointer, centred
// in that display's work area (the renderer's "bring the app here" and the
// tray icon's click).
//
// Thread: the event loop's thread only.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "app_services/desktop_host.hpp"

namespace kx::app {

/// The rectangle used for hit tests and distances: the visible position (0,
/// 0 when unknown) with the display's full size.
QRectF displayRect(const DisplayInfo& display);
/// Left and top edges inside, right and bottom edges outside.
bool displayContains(const QRectF& rect, const QPointF& point);

/// The window's top-left corner on the display that holds the pointer (the
/// nearest one by centre when none does, the primary display when there is
/// at most one), centred in its work area, unrounded.
QPointF calcWindowPositionType(const ScreenInfoPlugin& screens, const QSizeF& windowSize);

/// Shows the window and moves it there.
void moveWindowToCurrentCursorPosition(const ScreenInfoPlugin& screens, WindowControl& window);

}  // namespace kx::app
