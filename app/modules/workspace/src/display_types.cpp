#include "workspace/display_types.hpp"

#include <QPainter>

#include <algorithm>
#include <charconv>

#include "app_common/text.hpp"
#include "app_ui/theme.hpp"

namespace kx::app {

const std::vector<DisplayFixedSetupType>& allFixedLayouts() {
  using L = DisplayFixedSetupType;
  static const std::vector<L> all = {L::ultrawide219, L::single, L::g1x2, L::g1x3, L::g2x1,
                                     L::g2x2,         L::g2x3,   L::g3x2, L::g3x1, L::g3x3};
  return all;
}

QString displayName(DisplayFixedSetupType layout) {
  switch (layout) {
    case DisplayFixedSetupType::ultrawide219: return "UltraWide 21:9";
    case DisplayFixedSetupType::single: return "Single";
    default: break;
  }
  const auto [rows, columns] = rowsAndColumns(layout);
  return QString("%1x%2").arg(rows).arg(columns);
}

QString layoutKey(DisplayFixedSetupType layout) { return toQ(enum_name(layout)); }

std::optional<DisplayFixedSetupType> layoutNamed(const QString& name) {
  return enum_from_name<DisplayFixedSetupType>(name.toStdString());
}

std::vector<QRectF> gridPreviewRects(DisplayFixedSetupType layout, QSizeF size) {
  const double w = size.width(), h = size.height();
  if (layout == DisplayFixedSetupType::ultrawide219) {
    const double left = std::clamp((w - 2.33 * h) / 2, 0.0, w);
    const double width = std::clamp(2.33 * h, 0.0, w);
    return {QRectF(left, 0, width, h)};
  }
  const auto [rows, columns] = rowsAndColumns(layout);
  std::vector<QRectF> out;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j) {
      const double x0 = j * w / columns, x1 = (j + 1) * w / columns;
      const double y0 = i * h / rows, y1 = (i + 1) * h / rows;
      out.emplace_back(QPointF(x0, y0), QPointF(x1, y1));
    }
  return out;
}

void paintGridPreview(QPainter& painter, DisplayFixedSetupType layout, QSizeF size) {
  const QColor fill = AppColors::violet600();
  QPen outline(fill.lighter(160));
  outline.setWidthF(2);
  for (const QRectF& r : gridPreviewRects(layout, size)) {
    painter.fillRect(r, fill);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r);
  }
}

QSizeF gridPreviewSize(DisplayFixedSetupType layout) {
  return layout == DisplayFixedSetupType::ultrawide219 ? QSizeF(160, 80) : QSizeF(120, 80);
}

// --- resolutions --------------------------------------------------------------------------

QString VirtualDisplayResolution::compositeKey() const {
  return QString("%1x%2-%3-%4").arg(width).arg(height).arg(label, aspectRatio);
}

QString VirtualDisplayResolution::entryText() const {
  const QString size = QString("%1x%2").arg(width).arg(height);
  return label.isEmpty() ? size : QString("%1 (%2 %3)").arg(size, label, aspectRatio);
}

const std::vector<VirtualDisplayResolution>& VirtualDisplayResolution::options() {
  const std::vector<int> all = {24, 30, 60, 144, 240}, only60 = {60}, high = {60, 144, 240};
  static const std::vector<VirtualDisplayResolution> list = {
      {4096, 2160, "DCI 4K", "1.90:1", all},  {3840, 2160, "4K UHD", "16:9", all},
      {3840, 1600, "UltraWide", "24:10", all}, {3840, 1080, "UltraWide", "32:9", all},
      {3440, 1440, "3K", "21.5:9", all},      {3240, 2160, "3K", "3:2", only60},
      {3200, 1800, "3K", "16:9", all},        {3000, 2000, "3K", "3:2", only60},
      {2880, 1800, "2.8K", "16:10", only60},  {2880, 1620, "2.8K", "16:9", all},
      {2560, 1600, "2K", "16:10", all},       {2560, 1440, "2K", "16:9", all},
      {2560, 1080, "UltraWide", "21:9", all}, {1920, 1200, "FHD", "16:10", high},
      {1920, 1080, "FHD", "16:9", all},       {1800, 1200, "FHD", "3:2", only60},
      {1680, 1050, "HD+", "16:10", high},     {1600, 1200, "HD+", "4:3", all},
      {1600, 900, "HD+", "16:9", high},       {1440, 900, "HD", "16:10", high},
      {1280, 800, "HD", "16:10", high},       {1280, 720, "HD", "16:9", high},
  };
  return list;
}

std::optional<VirtualDisplayResolution> VirtualDisplayResolution::withKey(const QString& key) {
  for (const auto& o : options())
    if (o.compositeKey() == key) return o;
  return std::nullopt;
}

const VirtualDisplayResolution& VirtualDisplayResolution::fullHd() {
  static const VirtualDisplayResolution fhd = *withKey("1920x1080-FHD-16:9");
  return fhd;
}

// --- desktops -----------------------------------------------------------------------------

QString shortestDecimal(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return QString::number(value);
  QString text = QString::fromLatin1(buf, static_cast<qsizetype>(end - buf));
  const bool plain = !text.contains('.') && !text.contains('e') && !text.contains("inf") && !text.contains("nan");
  return plain ? text + ".0" : text;
}

double refreshRateOf(const RenderingWindow& window) {
  if (const auto* d = std::get_if<bridge::rendering_window_type::Display>(&window.windowType))
    return static_cast<double>(d->refreshRate);
  return 60;
}

bool isPrimaryDisplay(const RenderingWindow& window) {
  const auto* d = std::get_if<bridge::rendering_window_type::Display>(&window.windowType);
  return d && d->isPrimary;
}

QString monitorSubtitle(const RenderingWindow& window) {
  return QString("%1x%2 @ %3Hz").arg(window.width).arg(window.height).arg(shortestDecimal(refreshRateOf(window)));
}

QString resolutionText(Resolution r) {
  switch (r) {
    case Resolution::r480P: return "480p";
    case Resolution::r720P: return "720p";
    case Resolution::r1080P: return "1080p";
    case Resolution::r1440P: return "1440p";
    case Resolution::r2160P: return "2160p";
    case Resolution::r4320P: return "4320p";
    case Resolution::captured: return "Captured";
  }
  return {};
}

QString fpsText(Fps f) {
  switch (f) {
    case Fps::f30: return "30";
    case Fps::f60: return "60";
    case Fps::f75: return "75";
    case Fps::f90: return "90";
    case Fps::f120: return "120";
  }
  return {};
}

const std::vector<Resolution>& allResolutions() {
  static const std::vector<Resolution> all = {Resolution::r480P,  Resolution::r720P,  Resolution::r1080P,
                                              Resolution::r1440P, Resolution::r2160P, Resolution::r4320P,
                                              Resolution::captured};
  return all;
}

const std::vector<Fps>& allFps() {
  static const std::vector<Fps> all = {Fps::f30, Fps::f60, Fps::f75, Fps::f90, Fps::f120};
  return all;
}

}  // namespace kx::app
