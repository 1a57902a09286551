#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QProgressBar>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <cmath>

#include "app_ui/app_container.hpp"
#include "app_ui/navigator.hpp"
#include "game_mode_views/game_mode_views.hpp"
#include "view_parts.hpp"

namespace kx::game_mode::views {

/// The connection view's pages, and its own closing.
class GameModeConnectionView::Navigator final : public ConnectionNavigator {
 public:
  Navigator(GameModeConnectionView& view, GameModeViewServices& s) : view_(&view), s_(s) {}
  void openImuFilterSelection() override { push(s_.imuFilterSelection); }
  void openManageHotkey() override { push(s_.manageHotkey); }
  void closeView() override {
    if (!view_) return;
    if (auto* navigator = kx::app::Navigator::of(view_)) navigator->remove(view_);
  }

 private:
  void push(const std::function<QWidget*()>& builder) {
    if (!view_ || !builder) return;
    pushPage(view_, builder(), {});
  }

  QPointer<GameModeConnectionView> view_;
  GameModeViewServices& s_;
};

GameModeConnectionView::GameModeConnectionView(GameModeViewServices& services, kx::bridge::ArDevice device,
                                               ConnectionRequest request, QWidget* parent)
    : QWidget(parent), s_(services), navigator_(std::make_unique<Navigator>(*this, services)) {
  setObjectName("GameModeConnectionView");
  const QString subtitle = request.title;
  state_ = std::make_unique<ConnectionState>(s_.renderer, s_.imu, s_.ui, *navigator_, std::move(device),
                                             std::move(request));
  body_ = new QWidget();
  new QVBoxLayout(body_);
  body_->layout()->setContentsMargins(0, 0, 0, 0);

  kx::app::AppContainer::Options options;
  options.leading = backButton(this);
  options.title = kx::app::boldLabel(state_->title(), nullptr, 14);
  options.subtitle = new QLabel(subtitle);
  options.trailing = settingsButton(this, s_.settingsScreen);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new kx::app::AppContainer(body_, s_.appVersion, options, this));

  connect(state_.get(), &ConnectionState::changed, this, &GameModeConnectionView::rebuild);
  state_->open();
  rebuild();
}

GameModeConnectionView::~GameModeConnectionView() { state_->close(); }

void GameModeConnectionView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  afterFirstShow(this, shown_, [this] { state_->onFirstFrame(); });
}

void GameModeConnectionView::rebuild() {
  // A slider being dragged keeps its row until it is let go.
  for (auto* slider : body_->findChildren<QSlider*>())
    if (slider->isSliderDown()) return;
  auto* layout = static_cast<QVBoxLayout*>(body_->layout());
  clearLayout(layout);
  const auto& request = state_->request();

  auto* frame = makeCard(body_);
  auto* column = static_cast<QVBoxLayout*>(frame->layout());
  auto* head = new QHBoxLayout();
  auto* icon = new QLabel(frame);
  icon->setPixmap(handlerIcon(this, request.icon).pixmap(32, 32));
  head->addWidget(icon);
  head->addWidget(sectionHeader(request.title, frame), 1);
  const bool connected = state_->connected();
  auto* chip = new QLabel(state_->statusChip(), frame);
  chip->setObjectName("statusChip");
  chip->setStyleSheet(connected ? "color: #1976d2;" : "color: #ef6c00;");
  head->addWidget(chip);
  column->addLayout(head);
  column->addWidget(buildCalibration());
  if (connected) column->addWidget(buildImuConfigSection());

  column->addWidget(hintLabel("Stop the handler to disconnect glasses", frame));
  column->addWidget(button("Stop Handler", frame, [this] { state_->stopHandler(); }));
  layout->addWidget(frame);
  layout->addStretch(1);
}

QWidget* GameModeConnectionView::buildCalibration() {
  auto* section = new QWidget();
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QHBoxLayout();
  heading->addWidget(sectionHeader("Calibration", section), 1);
  if (auto badge = state_->calibrationBadge()) {
    auto* b = new QLabel(*badge, section);
    b->setObjectName("calibrationBadge");
    b->setStyleSheet(*badge == QLatin1String("Calibrated") ? "color: #2e7d32;" : "color: #ef6c00;");
    heading->addWidget(b);
  }
  column->addLayout(heading);

  using Panel = ConnectionState::CalibrationPanel;
  switch (state_->calibrationPanel()) {
    case Panel::waiting: {
      auto* row = new QHBoxLayout();
      auto* spinner = new QProgressBar(section);
      spinner->setRange(0, 0);
      spinner->setMaximumWidth(40);
      row->addWidget(spinner);
      auto* line = new QLabel(state_->waitingLine(), section);
      line->setObjectName("waitingLine");
      row->addWidget(line, 1);
      column->addLayout(row);
      break;
    }
    case Panel::progress: {
      column->addWidget(new QLabel("Calibrating...", section));
      column->addWidget(hintLabel("Put your glasses on flat surface and keep them still", section));
      auto* percent = new QLabel(state_->progressText(), section);
      percent->setObjectName("calibrationPercent");
      column->addWidget(percent);
      auto* bar = new QProgressBar(section);
      bar->setRange(0, 1000);
      bar->setValue(static_cast<int>(state_->progress() * 1000));
      bar->setTextVisible(false);
      column->addWidget(bar);
      column->addWidget(button("Stop Calibration", section, [this] { state_->stopCalibration(); }));
      break;
    }
    case Panel::ready:
    case Panel::complete: {
      const bool complete = state_->calibrationPanel() == Panel::complete;
      column->addWidget(sectionHeader(complete ? "Calibration Complete" : "Ready to Calibrate", section));
      column->addWidget(hintLabel(
          complete ? "Your glasses are calibrated and ready to use" : "Start calibration to optimize tracking", section));
      if (complete) column->addWidget(button("Reset Calibration", section, [this] { state_->resetCalibration(); }));
      else column->addWidget(button("Start Calibration", section, [this] { state_->startCalibration(); }));
      auto* grid = new QGridLayout();
      grid->addWidget(button("Recenter", section, [this] { state_->recenter(); }), 0, 0);
      grid->addWidget(button("Head tracking", section, [this] { state_->openHeadTracking(); }), 0, 1);
      grid->addWidget(button("Hotkeys", section, [this] { state_->openHotkeys(); }), 0, 2);
      column->addLayout(grid);
      break;
    }
  }
  return section;
}

QWidget* GameModeConnectionView::buildImuConfigSection() {
  auto* section = new QWidget();
  section->setObjectName("imuConfigSection");
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QHBoxLayout();
  heading->addWidget(sectionHeader("IMU Config", section), 1);
  auto* reset = button("Reset", section, [this] { state_->resetImuConfig(); });
  reset->setFlat(true);
  reset->setEnabled(!state_->loading());
  heading->addWidget(reset);
  column->addLayout(heading);

  if (state_->loading()) {
    auto* spinner = new QProgressBar(section);
    spinner->setRange(0, 0);
    column->addWidget(spinner);
  } else if (!state_->loadedConfig()) {
    auto* load = button("Load IMU Config", section, [this] { state_->loadImuConfig(); });
    load->setFlat(true);
    column->addWidget(load);
  } else {
    for (ImuAxis axis : kImuAxes) column->addWidget(buildImuConfigItemRow(axis));
    auto* update = button(state_->updating() ? "Updating..." : "Update", section, [this] { state_->updateImuConfig(); });
    update->setEnabled(!state_->updating());
    column->addWidget(update);
  }
  return section;
}

QWidget* GameModeConnectionView::buildImuConfigItemRow(ImuAxis axis) {
  auto* tile = new QFrame();
  tile->setObjectName("imuAxisRow");
  tile->setAccessibleName(axisTitle(axis));
  auto* column = new QVBoxLayout(tile);
  auto* head = new QHBoxLayout();
  auto* icon = new QLabel(tile);
  icon->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(20, 20));
  head->addWidget(icon);
  head->addWidget(new QLabel(axisTitle(axis), tile), 1);
  auto* enabled = new QCheckBox(tile);
  enabled->setObjectName("enabledSwitch");
  enabled->setAccessibleName(axisTitle(axis) + " enabled");
  enabled->setChecked(state_->shownEnabled(axis));
  connect(enabled, &QCheckBox::toggled, this, [this, axis](bool on) { state_->setEnabled(axis, on); });
  head->addWidget(enabled);
  const bool expanded = state_->edit(axis).expanded;
  auto* arrow = new QToolButton(tile);
  arrow->setObjectName("expandButton");
  arrow->setAccessibleName(axisTitle(axis));
  arrow->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
  connect(arrow, &QToolButton::clicked, this, [this, axis, expanded] { state_->setExpanded(axis, !expanded); });
  head->addWidget(arrow);
  column->addLayout(head);
  if (!expanded) return tile;

  const double sensitivity = state_->shownSensitivity(axis);
  auto* sensitivityLabel = new QLabel("Sensitivity " + QString::number(sensitivity, 'f', 2), tile);
  column->addWidget(sensitivityLabel);
  auto* sensitivitySlider = new QSlider(Qt::Horizontal, tile);
  sensitivitySlider->setObjectName("sensitivitySlider");
  sensitivitySlider->setRange(1, 500);  // 0.01 to 5 in steps of 0.01
  sensitivitySlider->setValue(static_cast<int>(std::lround(sensitivity * 100)));
  connect(sensitivitySlider, &QSlider::valueChanged, this, [this, axis, sensitivityLabel](int v) {
    sensitivityLabel->setText("Sensitivity " + QString::number(v / 100.0, 'f', 2));
    state_->setSensitivity(axis, v / 100.0);
  });
  connect(sensitivitySlider, &QSlider::sliderReleased, this, &GameModeConnectionView::rebuild);
  column->addWidget(sensitivitySlider);

  const double adjustment = state_->shownAdjustment(axis);
  auto* adjustmentLabel = new QLabel("Adjustment " + QString::number(adjustment, 'f', 0) + QChar(0x00B0), tile);
  column->addWidget(adjustmentLabel);
  auto* adjustmentSlider = new QSlider(Qt::Horizontal, tile);
  adjustmentSlider->setObjectName("adjustmentSlider");
  adjustmentSlider->setRange(-180, 180);
  adjustmentSlider->setValue(static_cast<int>(std::lround(adjustment)));
  connect(adjustmentSlider, &QSlider::valueChanged, this, [this, axis, adjustmentLabel](int v) {
    adjustmentLabel->setText("Adjustment " + QString::number(v) + QChar(0x00B0));
    state_->setAdjustment(axis, v);
  });
  connect(adjustmentSlider, &QSlider::sliderReleased, this, &GameModeConnectionView::rebuild);
  column->addWidget(adjustmentSlider);

  auto* source = new QComboBox(tile);
  source->setObjectName("sourceDropdown");
  for (ImuAxis a : kImuAxes) source->addItem("Source: " + axisTitle(a), axisKey(a));
  source->setCurrentIndex(source->findData(state_->shownSource(axis)));
  connect(source, &QComboBox::activated, this,
          [this, axis, source](int index) { state_->setSource(axis, source->itemData(index).toString()); });
  column->addWidget(source);

  auto* invert = new QCheckBox("Invert", tile);
  invert->setObjectName("invertSwitch");
  invert->setChecked(state_->shownInvert(axis));
  connect(invert, &QCheckBox::toggled, this, [this, axis](bool on) { state_->setInvert(axis, on); });
  column->addWidget(invert);
  return tile;
}

}  // namespace kx::game_mode::views
