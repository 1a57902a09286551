#include "app_ui/app_container.hpp"

#include <QMouseEvent>

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "app_ui/icons.hpp"
#include "app_ui/navigator.hpp"

namespace kx::app {

namespace {
QLabel* productName(QWidget* parent) {
  auto* name = new QLabel("KelmoXR", parent);
  name->setObjectName("productName");
  QFont f = name->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.8);
  name->setFont(f);
  return name;
}
}  // namespace

AppContainer::AppContainer(QWidget* content, const QString& version, Options options, QWidget* parent)
    : QWidget(parent), options_(options) {
  setObjectName("appContainer");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget(scroll);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 12, 24, 12);

  // App bar.
  auto* bar = new QWidget(page);
  bar->setObjectName("appBar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  leadingSlot_ = new QWidget(bar);
  auto* leadingLayout = new QHBoxLayout(leadingSlot_);
  leadingLayout->setContentsMargins(0, 0, 0, 0);
  row->addWidget(leadingSlot_);
  if (options_.title) {
    row->addWidget(options_.title, 1);
  } else {
    auto* title = new QWidget(bar);
    auto* t = new QHBoxLayout(title);
    t->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(title);
    icon->setPixmap(productIcon().pixmap(32, 32));
    t->addWidget(icon);
    t->addWidget(productName(title));
    t->addStretch(1);
    row->addWidget(title, 1);
  }
  if (options_.trailing) row->addWidget(options_.trailing, 0, Qt::AlignRight);
  column->addWidget(bar);
  QWidget* subtitle = options_.subtitle;
  if (!subtitle) {
    auto* label = new QLabel("Redefine Your Workspace", page);
    label->setObjectName("subtitle");
    subtitle = label;
  }
  column->addWidget(subtitle);

  column->addWidget(content, options_.pinBottomBar ? 1 : 0);

  // Bottom bar.
  auto* bottom = new QWidget(this);
  bottom->setObjectName("bottomBar");
  auto* b = new QHBoxLayout(bottom);
  b->setContentsMargins(24, 8, 24, 8);
  auto* versionLabel = new QLabel("KelmoXR v" + version, bottom);
  versionLabel->setObjectName("version");
  b->addWidget(versionLabel);
  b->addStretch(1);
  if (options_.bottomTrailing) b->addWidget(options_.bottomTrailing);
  if (options_.pinBottomBar) {
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    outer->addWidget(bottom);
  } else {
    column->addWidget(bottom);
    column->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
  }
  updateLeading();
}

void AppContainer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateLeading();
}

void AppContainer::updateLeading() {
  auto* layout = leadingSlot_->layout();
  if (options_.leading) {
    if (layout->indexOf(options_.leading) < 0) layout->addWidget(options_.leading);
    return;
  }
  // The frame is the page itself or a part of it.
  auto* navigator = Navigator::of(this);
  bool canGoBack = navigator && navigator->canGoBackFrom(navigator->pageOf(this));
  if (canGoBack && !back_) {
    back_ = new QToolButton(leadingSlot_);
    back_->setObjectName("backButton");
    back_->setToolTip("Back");
    back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    connect(back_, &QToolButton::clicked, this, [this] {
      if (auto* n = Navigator::of(this)) n->remove(n->pageOf(this));
    });
    layout->addWidget(back_);
  } else if (!canGoBack && back_) {
    delete back_.data();
  }
}

TapFrame::TapFrame(std::function<void()> onTap, QWidget* parent) : QFrame(parent), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
}

void TapFrame::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

QLabel* boldLabel(const QString& text, QWidget* parent, double pointSize) {
  auto* label = new QLabel(text, parent);
  QFont f = label->font();
  f.setBold(true);
  f.setPointSizeF(pointSize);
  label->setFont(f);
  return label;
}

}  // namespace kx::app
