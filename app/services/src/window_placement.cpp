#include "app_services/window_placement.hpp"

#include <cmath>
#include <limits>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"

namespace kx::app {

namespace {
QString number(double v) { return QString::number(v, 'g', 10); }
QString pointText(const QPointF& p) { return "(" + number(p.x()) + ", " + number(p.y()) + ")"; }
QString rectText(const QRectF& r) {
  return "(" + number(r.left()) + ", " + number(r.top()) + ", " + number(r.width()) + " x " + number(r.height()) + ")";
}
}  // namespace

QRectF displayRect(const DisplayInfo& display) {
  QPointF origin = display.visiblePosition.value_or(QPointF(0, 0));
  return QRectF(origin, display.size);
}

bool displayContains(const QRectF& rect, const QPointF& point) {
  return point.x() >= rect.left() && point.y() >= rect.top() && point.x() < rect.left() + rect.width() &&
         point.y() < rect.top() + rect.height();
}

QPointF calcWindowPositionType(const ScreenInfoPlugin& screens, const QSizeF& windowSize) {
  DisplayInfo chosen = screens.primaryDisplay();
  const std::vector<DisplayInfo> displays = screens.allDisplays();
  const QPointF cursor = screens.cursorScreenPoint();
  logInfo("Cursor Screen Point: " + pointText(cursor));

  bool found = false;
  for (const auto& d : displays) {
    const QRectF rect = displayRect(d);
    const bool contains = displayContains(rect, cursor);
    logInfo("Display " + d.name + ": " + rectText(rect) + " contains cursor: " + boolText(contains));
    if (contains) {
      chosen = d;
      found = true;
      break;
    }
  }
  if (!found) {
    logInfo("No display found for cursor position, using primary display");
    if (displays.size() > 1) {
      double best = std::numeric_limits<double>::infinity();
      const DisplayInfo* nearest = nullptr;
      for (const auto& d : displays) {
        const QPointF centre = displayRect(d).center();
        const double distance = std::hypot(centre.x() - cursor.x(), centre.y() - cursor.y());
        if (distance < best) {
          best = distance;
          nearest = &d;
        }
      }
      chosen = *nearest;
      logInfo("Using closest display: " + chosen.name + " (distance: " + number(best) + ")");
    }
  }

  const QPointF origin = chosen.visiblePosition.value_or(QPointF(0, 0));
  const QSizeF work = chosen.visibleSize.value_or(chosen.size);
  return {origin.x() + (work.width() - windowSize.width()) / 2, origin.y() + (work.height() - windowSize.height()) / 2};
}

void moveWindowToCurrentCursorPosition(const ScreenInfoPlugin& screens, WindowControl& window) {
  window.show();
  const QSizeF size = window.size();
  window.setPosition(calcWindowPositionType(screens, size));
}

}  // namespace kx::app
