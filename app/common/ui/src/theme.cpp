#include "app_ui/theme.hpp"

#include <QApplication>
#include <QStyleFactory>

namespace kx::app {

AppTheme getAppTheme() {
  QPalette p;
  const QColor background(0x14, 0x10, 0x1C), surface(0x1E, 0x18, 0x2A), text(0xE9, 0xDD, 0xFF);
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
    QToolButton { border: none; padding: 6px; border-radius: 6px; }
    QToolButton:hover { background: rgba(196, 181, 253, 0.15); }
    QFrame[card="true"] { background: #1E182A; border-radius: 12px; }
    QFrame[divider="true"] { background: rgba(196, 181, 253, 0.25); max-height: 1px; }
    QLineEdit, QTextEdit, QComboBox, QSpinBox { background: #2A2238; border: none; border-radius: 8px; padding: 6px; }
    QProgressBar { background: #2A2238; border: none; border-radius: 4px; max-height: 6px; }
    QProgressBar::chunk { background: #7C3AED; border-radius: 4px; }
  )";
  return {p, style};
}

void applyAppTheme(QApplication& app) {
  if (auto* fusion = QStyleFactory::create("Fusion")) app.setStyle(fusion);
  auto theme = getAppTheme();
  app.setPalette(theme.palette);
  app.setStyleSheet(theme.styleSheet);
}

}  // namespace kx::app
