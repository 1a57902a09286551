#pragma once
// The application's one theme: dark, with a colour scheme from the violet
// seed 0xFF6D28D9 and light violet text, and the named colours the screens
// use.

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

namespace kx::app {

struct AppColors {
  static QColor violet600() { return QColor(0x7C, 0x3A, 0xED); }
  static QColor violet70050() { return QColor(0x7C, 0x3A, 0xED, 0x80); }
  static QColor violet30050() { return QColor(0xC4, 0xB5, 0xFD, 0x80); }
  static QColor seed() { return QColor(0x6D, 0x28, 0xD9); }
  /// The secondary colour of the scheme (the bottom bar).
  static QColor secondary() { return QColor(0x4C, 0x1D, 0x95); }
  /// Text and icons on the dark surfaces.
  static QColor text() { return QColor(0xE9, 0xDD, 0xFF); }
  /// Secondary text (subtitles) on the dark surfaces.
  static QColor mutedText() { return QColor(0xB8, 0xB0, 0xC8); }
  /// Error text on the dark surfaces.
  static QColor errorText() { return QColor(0xEF, 0x53, 0x50); }
  /// The window's background and the cards' surface.
  static QColor background() { return QColor(0x14, 0x10, 0x1C); }
  static QColor surface() { return QColor(0x1E, 0x18, 0x2A); }
};

struct AppTheme {
  QPalette palette;
  /// One shared style for buttons, cards, dividers, progress indicators and
  /// text fields. Checkable buttons with the property "segment" set form a
  /// segmented choice: the chosen one filled, the others outlined.
  QString styleSheet;
};

AppTheme getAppTheme();
/// Applies the theme to the whole application.
void applyAppTheme(QApplication& app);

}  // namespace kx::app
