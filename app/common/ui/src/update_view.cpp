#include "app_ui/update_view.hpp"

#include <QVBoxLayout>

#include "app_ui/app_container.hpp"

namespace kx::app {

QString UpdateView::headline(const QString& currentVersion, const std::optional<AppcastItem>& item) {
  QString target = item && item->displayVersionString ? "version " + *item->displayVersionString
                                                      : QString("the latest version");
  return "Your current version is " + currentVersion + ", please update to " + target;
}

UpdateView::UpdateView(std::optional<AppcastItem> item, InAppUpdateService& updates, const AppService& app,
                       QWidget* parent)
    : QWidget(parent), updates_(updates) {
  setObjectName("updateView");
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  headline_ = new QLabel(headline(app.version(), item), content);
  headline_->setWordWrap(true);
  column->addWidget(headline_);
  description_ = new QLabel(content);
  description_->setWordWrap(true);
  if (item && item->itemDescription && !item->itemDescription->isEmpty()) description_->setText(*item->itemDescription);
  else description_->hide();
  column->addWidget(description_);
  status_ = new QLabel(content);
  column->addWidget(status_);
  spinner_ = new QProgressBar(content);
  spinner_->setRange(0, 0);
  spinner_->setTextVisible(false);
  column->addWidget(spinner_);
  update_ = new QPushButton("Update", content);
  update_->setProperty("outlined", true);
  connect(update_, &QPushButton::clicked, this, [this] { (void)updates_.checkForUpdates(false); });
  column->addWidget(update_, 0, Qt::AlignLeft);

  // Contact lives in the frame's bottom area.
  auto* contact = new QPushButton("Contact", this);
  contact->setProperty("outlined", true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  AppContainer::Options options;
  options.bottomTrailing = contact;
  layout->addWidget(new AppContainer(content, app.version(), options, this));

  connect(&updates_.status, &ObservableBase::changed, this, [this] { refresh(); });
  refresh();
}

void UpdateView::refresh() {
  const auto& s = updates_.status.get();
  status_->setVisible(s.has_value());
  if (s) status_->setText(QString::fromStdString(s->message));
  bool busy = s && (s->type == UpdateStatusType::updateDownloaded || s->type == UpdateStatusType::checkingForUpdate);
  spinner_->setVisible(busy);
  update_->setVisible(!busy);
}

CheckUpdateButton::CheckUpdateButton(InAppUpdateService& updates, QWidget* parent)
    : QPushButton("Check Update", parent) {
  setProperty("outlined", true);
  connect(this, &QPushButton::clicked, this, [&updates] { (void)updates.checkForUpdates(false); });
}

}  // namespace kx::app
