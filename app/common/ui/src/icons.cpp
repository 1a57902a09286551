#include "app_ui/icons.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

#include "app_common/licenses.hpp"
#include "app_ui/theme.hpp"

namespace kx::app {

namespace {

/// An icon drawn by `draw` on a 64 x 64 canvas, in the text colour.
QIcon drawn(const std::function<void(QPainter&)>& draw) {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::text());
    draw(p);
  }
  return QIcon(pixmap);
}

}  // namespace

QIcon productIcon() { return QIcon(assetPath("assets/tray_icon.png")); }

QIcon settingsIcon() {
  return drawn([](QPainter& p) {
    // Eight teeth around a ring.
    QPainterPath gear;
    constexpr int kTeeth = 8;
    for (int i = 0; i < kTeeth; ++i) {
      QPainterPath tooth;
      tooth.addRoundedRect(QRectF(-6, -30, 12, 16), 2, 2);
      gear.addPath(QTransform().translate(32, 32).rotate(360.0 * i / kTeeth).map(tooth));
    }
    gear.addEllipse(QPointF(32, 32), 21, 21);
    QPainterPath hole;
    hole.addEllipse(QPointF(32, 32), 9, 9);
    p.drawPath(gear.simplified().subtracted(hole));
  });
}

}  // namespace kx::app
