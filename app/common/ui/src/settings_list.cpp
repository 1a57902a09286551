#include "app_ui/settings_list.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStyle>

#include "app_ui/navigator.hpp"

namespace kx::app {

// --- ScaffoldPage -------------------------------------------------------------------

ScaffoldPage::ScaffoldPage(const QString& title, QWidget* body, QWidget* parent) : QWidget(parent), body_(body) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName("topBar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  back_ = new QToolButton(bar);
  back_->setObjectName("backButton");
  back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  back_->setToolTip("Back");
  connect(back_, &QToolButton::clicked, this, [this] {
    if (auto* n = Navigator::of(this)) n->remove(n->pageOf(this));
  });
  auto* titleLabel = new QLabel(title, bar);
  titleLabel->setObjectName("pageTitle");
  QFont f = titleLabel->font();
  f.setPointSizeF(f.pointSizeF() * 1.4);
  titleLabel->setFont(f);
  actions_ = new QWidget(bar);
  auto* actionRow = new QHBoxLayout(actions_);
  actionRow->setContentsMargins(0, 0, 0, 0);
  row->addWidget(back_);
  row->addWidget(titleLabel, 1);
  row->addWidget(actions_);
  column->addWidget(bar);
  body_->setParent(this);
  column->addWidget(body_, 1);
}

void ScaffoldPage::addAction(QToolButton* action) { actions_->layout()->addWidget(action); }

// --- SettingsTile -------------------------------------------------------------------

SettingsTile::SettingsTile(Kind kind, const QIcon& icon, const QString& title, QWidget* parent)
    : QFrame(parent), kind_(kind) {
  setObjectName("settingsTile");
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  if (!icon.isNull()) {
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(icon.pixmap(22, 22));
    row->addWidget(iconLabel);
  }
  title_ = new QLabel(title, this);
  title_->setObjectName("tileTitle");
  row->addWidget(title_, 1);
  if (kind == Kind::navigation) {
    value_ = new QLabel(this);
    value_->setObjectName("tileValue");
    value_->hide();
    row->addWidget(value_);
    auto* chevron = new QLabel(QString::fromUtf8("\u203A"), this);
    row->addWidget(chevron);
  } else if (kind == Kind::toggle) {
    switch_ = new QCheckBox(this);
    switch_->setObjectName("switch");
    switch_->setAccessibleName(title);
    connect(switch_, &QCheckBox::clicked, this, [this](bool on) { emit toggledByUser(on); });
    row->addWidget(switch_);
  }
}

void SettingsTile::setValueText(const QString& text) {
  if (!value_) return;
  value_->setText(text);
  value_->setVisible(!text.isEmpty());
}

void SettingsTile::setChecked(bool on) {
  if (!switch_) return;
  QSignalBlocker block(switch_);
  switch_->setChecked(on);
}

void SettingsTile::activate() {
  if (switch_) {
    switch_->click();  // reports toggledByUser
    return;
  }
  emit tapped();
}

void SettingsTile::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
}

// --- SettingsSection ----------------------------------------------------------------

SettingsSection::SettingsSection(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (!title.isEmpty()) {
    title_ = new QLabel(title, this);
    title_->setObjectName("sectionTitle");
    QFont f = title_->font();
    f.setBold(true);
    title_->setFont(f);
    column->addWidget(title_);
  }
  auto* card = new QFrame(this);
  card->setProperty("card", true);
  tiles_ = new QVBoxLayout(card);
  tiles_->setContentsMargins(0, 4, 0, 4);
  tiles_->setSpacing(0);
  column->addWidget(card);
}

SettingsTile* SettingsSection::add(SettingsTile* tile) {
  tiles_->addWidget(tile);
  return tile;
}

SettingsTile* SettingsSection::addNavigation(const QIcon& icon, const QString& title, std::function<void()> onTap) {
  auto* tile = add(new SettingsTile(SettingsTile::Kind::navigation, icon, title, this));
  connect(tile, &SettingsTile::tapped, this, [f = std::move(onTap)] {
    if (f) f();
  });
  return tile;
}

SettingsTile* SettingsSection::addSwitch(const QIcon& icon, const QString& title, bool on,
                                         std::function<void(bool)> onChange) {
  auto* tile = add(new SettingsTile(SettingsTile::Kind::toggle, icon, title, this));
  tile->setChecked(on);
  connect(tile, &SettingsTile::toggledByUser, this, [f = std::move(onChange)](bool v) {
    if (f) f(v);
  });
  return tile;
}

SettingsTile* SettingsSection::addPlain(const QString& title, std::function<void()> onTap) {
  auto* tile = add(new SettingsTile(SettingsTile::Kind::plain, QIcon(), title, this));
  connect(tile, &SettingsTile::tapped, this, [f = std::move(onTap)] {
    if (f) f();
  });
  return tile;
}

// --- SettingsList -------------------------------------------------------------------

SettingsList::SettingsList(QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(24, 12, 24, 24);
  column_->setSpacing(16);
  column_->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);
}

void SettingsList::addWidget(QWidget* widget) { column_->insertWidget(column_->count() - 1, widget); }

SettingsSection* SettingsList::addSection(const QString& title) {
  auto* section = new SettingsSection(title, this);
  addWidget(section);
  return section;
}

QLabel* SettingsList::addNote(const QString& text) {
  auto* note = new QLabel(text, this);
  note->setObjectName("note");
  note->setWordWrap(true);
  addWidget(note);
  return note;
}

QLabel* SettingsList::addHeading(const QString& text) {
  auto* heading = new QLabel(text, this);
  heading->setObjectName("heading");
  QFont f = heading->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.15);
  heading->setFont(f);
  addWidget(heading);
  return heading;
}

QList<SettingsTile*> SettingsList::tiles() const { return findChildren<SettingsTile*>(); }

SettingsTile* SettingsList::tile(const QString& title) const {
  for (auto* t : tiles())
    if (t->title() == title) return t;
  return nullptr;
}

}  // namespace kx::app
