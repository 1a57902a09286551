#include "app_ui/theme.hpp"

#include <QApplication>
#include <QImage>
#include <QProxyStyle>
#include <QStyleFactory>

#include <map>

namespace kx::app {

namespace {

/// `icon` with its dark pictures (the style's black arrows and media
/// symbols, which vanish on the dark surfaces) redrawn in the text colour;
/// coloured pictures stay as they are.
QIcon legible(const QIcon& icon) {
  QList<QSize> sizes = icon.availableSizes();
  if (sizes.isEmpty()) sizes = {QSize(16, 16), QSize(32, 32), QSize(64, 64)};
  QIcon out;
  bool changed = false;
  const QColor text = AppColors::text();
  for (const QSize& size : sizes) {
    QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    double light = 0;
    int seen = 0;
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(row[x]) < 64) continue;
        light += qGray(row[x]) / 255.0;
        ++seen;
      }
    }
    if (seen > 0 && light / seen < 0.3) {
      for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] = qRgba(text.red(), text.green(), text.blue(), qAlpha(row[x]));
      }
      changed = true;
    }
    out.addPixmap(QPixmap::fromImage(image));
  }
  return changed ? out : icon;
}

/// The platform style with icons that show on the theme's dark surfaces.
class ThemeStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    if (option) return legible(QProxyStyle::standardIcon(which, option, widget));
    auto [it, added] = icons_.try_emplace(which);
    if (added) it->second = legible(QProxyStyle::standardIcon(which, nullptr, widget));
    return it->second;
  }

 private:
  mutable std::map<StandardPixmap, QIcon> icons_;  // the GUI thread's only
};

}  // namespace

AppTheme getAppTheme() {
  QPalette p;
  const QColor background = AppColors::background(), surface = AppColors::surface(), text = AppColors::text();
  p.setColor(QPalette::Window, background);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, surface);
  p.setColor(QPalette::AlternateBase, background);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, surface);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, AppColors::violet600());
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, surface);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(0xA7, 0x8B, 0xFA));
  p.setColor(QPalette::Link, QColor(0xC4, 0xB5, 0xFD));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x78, 0x90));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x78, 0x90));

  QString style = R"(
    QWidget { color: #E9DDFF; }
    QPushButton { background: #7C3AED; color: white; border: none; border-radius: 8px; padding: 8px 16px; }
    QPushButton:disabled { background: #3B2A5C; color: #8B80A0; }
    QPushButton[outlined="true"] { background: transparent; color: #C4B5FD; border: 1px solid #7C3AED; }
    QPushButton[segment="true"] { background: transparent; color: #C4B5FD; border: 1px solid #7C3AED; }
    QPushButton[segment="true"]:checked { background: #7C3AED; color: white; }
    QToolButton { border: none; padding: 6px; border-radius: 6px; }
    QToolButton:hover { background: rgba(196, 181, 253, 0.15); }
    QFrame[card="true"] { background: #1E182A; border-radius: 12px; }
    QFrame[divider="true"] { background: rgba(196, 181, 253, 0.25); max-height: 1px; }
    QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; border: 1px solid #A78BFA; background: #2A2238; }
    QCheckBox::indicator { border-radius: 3px; }
    QRadioButton::indicator { border-radius: 8px; }
    QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: #7C3AED; border-color: #E9DDFF; }
    QLineEdit, QTextEdit, QComboBox, QSpinBox { background: #2A2238; border: none; border-radius: 8px; padding: 6px; }
    QProgressBar { background: #2A2238; border: none; border-radius: 4px; max-height: 6px; }
    QProgressBar::chunk { background: #7C3AED; border-radius: 4px; }
  )";
  return {p, style};
}

void applyAppTheme(QApplication& app) {
  if (auto* fusion = QStyleFactory::create("Fusion")) app.setStyle(new ThemeStyle(fusion));
  auto theme = getAppTheme();
  app.setPalette(theme.palette);
  app.setStyleSheet(theme.styleSheet);
}

}  // namespace kx::app
