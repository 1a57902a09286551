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
};

struct AppTheme {
  QPalette palette;
  /// One shared style for buttons, cards, dividers, progress indicators and
  /// text fields.
  QString styleSheet;
};

AppTheme getAppTheme();
/// Applies the theme to the whole application.
void applyAppTheme(QApplication& app);

}  // namespace kx::app
