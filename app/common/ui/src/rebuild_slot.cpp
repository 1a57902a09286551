#include "app_ui/rebuild_slot.hpp"

#include <QVBoxLayout>

namespace kx::app {

RebuildSlot::RebuildSlot(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void RebuildSlot::set(QWidget* content) {
  if (content_) {
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  content_ = content;
  if (content_) {
    content_->setParent(this);
    layout()->addWidget(content_);
    content_->show();
  }
}

QProgressBar* makeSpinner(QWidget* parent, int width) {
  auto* spinner = new QProgressBar(parent);
  spinner->setObjectName("spinner");
  spinner->setRange(0, 0);
  spinner->setTextVisible(false);
  spinner->setFixedSize(width, 8);
  return spinner;
}

}  // namespace kx::app
