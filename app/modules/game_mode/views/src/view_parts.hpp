#pragma once
// Small widgets the game mode screens share.

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <optional>

#include "app_common/logger.hpp"
#include "app_ui/desktop.hpp"
#include "app_ui/icons.hpp"
#include "app_ui/navigator.hpp"

namespace kx::game_mode::views {

/// Opens a web page in the user's browser; a failure goes to the log.
inline void openLink(kx::app::DesktopLinks& links, const QString& url) {
  if (!links.openUrl(QUrl(url))) kx::app::logError("Could not open " + url);
}

/// The icon of a handler kind ("gamepad", "mouse", "network_check", "web").
QIcon handlerIcon(QWidget* w, const QString& kind);

inline QLabel* sectionHeader(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  label->setFont(f);
  return label;
}

inline QLabel* hintLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  QFont f = label->font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  label->setFont(f);
  return label;
}

inline QLabel* errorLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName("fieldError");
  label->setStyleSheet("color: #d32f2f;");
  label->setWordWrap(true);
  label->hide();
  return label;
}

inline void showError(QLabel* label, const std::optional<QString>& error) {
  label->setText(error.value_or(QString()));
  label->setVisible(error.has_value());
}

/// An icon with a bold title beside it.
inline QWidget* iconRow(const QIcon& icon, const QString& title, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* iconLabel = new QLabel(row);
  iconLabel->setPixmap(icon.pixmap(24, 24));
  layout->addWidget(iconLabel);
  layout->addWidget(sectionHeader(title, row), 1);
  return row;
}

/// Makes `frame` a framed card with a vertical layout.
template <class Frame>
Frame* asCard(Frame* frame) {
  frame->setProperty("card", true);
  frame->setFrameShape(QFrame::StyledPanel);
  new QVBoxLayout(frame);
  return frame;
}

/// A framed card with a vertical layout.
inline QFrame* makeCard(QWidget* parent) { return asCard(new QFrame(parent)); }

inline QPushButton* button(const QString& text, QWidget* parent, std::function<void()> onClick) {
  auto* b = new QPushButton(text, parent);
  QObject::connect(b, &QPushButton::clicked, b, [onClick = std::move(onClick)] { onClick(); });
  return b;
}

/// The app bar's back button of a page that is shown inside a navigator:
/// it takes `page` off the stack.
QToolButton* backButton(QWidget* page);

/// Pushes `page` on the navigator that shows `from`; `closed` runs when it
/// leaves the stack. Without a navigator the page is not shown and `closed`
/// runs at once.
inline void pushPage(QWidget* from, QWidget* page, std::function<void(std::optional<QVariant>)> closed) {
  auto* navigator = kx::app::Navigator::of(from);
  if (!navigator || !page) {
    delete page;
    if (closed) closed(std::nullopt);
    return;
  }
  navigator->push(page).then([closed = std::move(closed)](std::optional<QVariant> outcome) {
    if (closed) closed(std::move(outcome));
  });
}

/// The app bar's settings button of `page`: it pushes the page `screen`
/// builds (when set). `screen` outlives `page`.
inline QToolButton* settingsButton(QWidget* page, const std::function<QWidget*()>& screen) {
  auto* settings = new QToolButton();
  settings->setObjectName("settingsButton");
  settings->setToolTip("Settings");
  settings->setIcon(kx::app::settingsIcon());
  QObject::connect(settings, &QToolButton::clicked, page, [page, screen = &screen] {
    if (*screen) pushPage(page, (*screen)(), {});
  });
  return settings;
}

/// Runs `first` from the event loop after the first show of a view; call it
/// from the view's showEvent with the view's own `shown` flag.
inline void afterFirstShow(QWidget* view, bool& shown, std::function<void()> first) {
  if (shown) return;
  shown = true;
  QTimer::singleShot(0, view, std::move(first));
}

/// Deletes every item of a layout with its widgets.
inline void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;
  }
}

}  // namespace kx::game_mode::views
