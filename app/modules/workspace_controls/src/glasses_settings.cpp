#include "workspace_controls/glasses_settings.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

#include "app_ui/theme.hpp"

namespace kx::app {

namespace sm = bridge::server_message;

namespace {

constexpr double kFov = 25, kSensitivity = 1;
constexpr int kFovMin = 5, kFovMax = 120;
constexpr int kSensitivitySteps = 50;  // 0 to 5 in tenths
constexpr double kSensitivityMax = 5;

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }
QString degrees(double fov) { return QString::number(std::lround(fov)) + QString::fromUtf8("\u00b0"); }

int sensitivityToSlider(double v) {
  return static_cast<int>(std::lround(std::clamp(v, 0.0, kSensitivityMax) * kSensitivitySteps / kSensitivityMax));
}
double sliderToSensitivity(int v) { return v * kSensitivityMax / kSensitivitySteps; }

/// A card: title, grey subtitle, an optional control beside the title and
/// optional content below.
QFrame* settingsCard(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* content,
                     QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setProperty("card", true);
  card->setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(card);
  auto* top = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  auto* t = new QLabel(title, card);
  QFont f = t->font();
  f.setBold(true);
  t->setFont(f);
  texts->addWidget(t);
  auto* s = new QLabel(subtitle, card);
  s->setStyleSheet(QString("color: %1;").arg(AppColors::mutedText().name()));
  s->setWordWrap(true);
  texts->addWidget(s);
  top->addLayout(texts, 1);
  if (trailing) {
    trailing->setParent(card);
    top->addWidget(trailing);
  }
  column->addLayout(top);
  if (content) {
    content->setParent(card);
    column->addWidget(content);
  }
  return card;
}

}  // namespace

GlassesSettings::GlassesSettings(ScreenContext& context, QWidget* parent)
    : ScaffoldPage("Glasses Settings", new QWidget(), parent), context_(context), ziVivaz_(context.services.ziVivaz) {
  setObjectName("GlassesSettings");
  reset_ = new QToolButton(this);
  reset_->setText("Reset");
  reset_->setObjectName("reset");
  connect(reset_, &QToolButton::clicked, this, [this] { reset(); });
  addAction(reset_);

  auto* column = new QVBoxLayout(body());
  hint_ = new QLabel("Connect to ZiVivaz to apply changes live.", body());
  column->addWidget(hint_);

  pause_ = new QCheckBox();
  pause_->setObjectName("pause3Dof");
  connect(pause_, &QCheckBox::toggled, this, [this](bool on) {
    pause3Dof_ = on;
    bridge::GlassesSettingsUpdate update;
    update.pause3Dof = on;
    sendUpdate(update);
  });
  column->addWidget(
      settingsCard("Pause 3DOF", "Freeze head tracking rotation", pause_, nullptr, body()));

  fovValue_ = new QLabel();
  fovValue_->setObjectName("fovValue");
  fovSlider_ = new QSlider(Qt::Horizontal);
  fovSlider_->setObjectName("fovSlider");
  fovSlider_->setRange(kFovMin, kFovMax);
  fovSlider_->setSingleStep(1);
  fovSlider_->setPageStep(1);
  connect(fovSlider_, &QSlider::valueChanged, this, [this](int v) {
    fov_ = v;
    refresh();
    bridge::GlassesSettingsUpdate update;
    update.fov = static_cast<float>(fov_);
    sendUpdate(update);
  });
  column->addWidget(settingsCard("Field of view",
                                 "Adjust display FOV in ZiVivaz (Also adjust sensitivity accordingly)", fovValue_,
                                 fovSlider_, body()));

  auto* rows = new QWidget();
  auto* grid = new QVBoxLayout(rows);
  grid->setContentsMargins(0, 0, 0, 0);
  const char* names[] = {"Yaw", "Pitch", "Roll", "All"};
  for (int i = 0; i < 4; ++i) {
    auto* row = new QHBoxLayout();
    auto* name = new QLabel(names[i], rows);
    name->setMinimumWidth(60);
    row->addWidget(name);
    auto* slider = new QSlider(Qt::Horizontal, rows);
    slider->setObjectName(QString(names[i]).toLower() + "Slider");
    slider->setRange(0, kSensitivitySteps);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    row->addWidget(slider, 1);
    auto* value = new QLabel(rows);
    value->setMinimumWidth(40);
    row->addWidget(value);
    grid->addLayout(row);
    axisSliders_[i] = slider;
    axisValues_[i] = value;
    const auto axis = static_cast<Axis>(i);
    connect(slider, &QSlider::valueChanged, this, [this, axis](int v) {
      const double value = sliderToSensitivity(v);
      bridge::GlassesSettingsUpdate update;
      switch (axis) {
        case Axis::yaw: axes_[0] = value; update.yawSensitivity = static_cast<float>(value); break;
        case Axis::pitch: axes_[1] = value; update.pitchSensitivity = static_cast<float>(value); break;
        case Axis::roll: axes_[2] = value; update.rollSensitivity = static_cast<float>(value); break;
        case Axis::all:
          for (double& a : axes_) a = value;
          update.glassesSensitivity = static_cast<float>(value);
          break;
      }
      refresh();
      sendUpdate(update);
    });
  }
  column->addWidget(settingsCard("Sensitivity", "Head tracking rotation sensitivity", nullptr, rows, body()));
  column->addStretch(1);

  if (const auto& reported = ziVivaz_.glassesSettings.get()) copyFrom(*reported);
  connect(&ziVivaz_.glassesSettings, &ObservableBase::changed, this, [this] {
    if (const auto& reported = ziVivaz_.glassesSettings.get()) copyFrom(*reported);
  });
  connect(&ziVivaz_.isConnected, &ObservableBase::changed, this, [this] { refresh(); });
  if (ziVivaz_.isConnected.get()) ziVivaz_.syncGlassesSettingsFromZiVivaz();
  refresh();
}

double GlassesSettings::sensitivity(Axis axis) const { return axes_[static_cast<int>(axis)]; }

void GlassesSettings::copyFrom(const GlassesSettingsState& state) {
  fov_ = state.fov;
  pause3Dof_ = state.pause3Dof;
  axes_[0] = state.yawSensitivity;
  axes_[1] = state.pitchSensitivity;
  axes_[2] = state.rollSensitivity;
  axes_[3] = state.glassesSensitivity;
  refresh();
}

void GlassesSettings::refresh() {
  const bool connected = ziVivaz_.isConnected.get();
  hint_->setVisible(!connected);
  // Shown values never send anything.
  QSignalBlocker b1(pause_), b2(fovSlider_);
  pause_->setChecked(pause3Dof_);
  pause_->setEnabled(connected);
  fovSlider_->setValue(static_cast<int>(std::lround(std::clamp(fov_, double(kFovMin), double(kFovMax)))));
  fovSlider_->setEnabled(connected);
  fovValue_->setText(degrees(fov_));
  fovSlider_->setToolTip(degrees(fov_));
  for (int i = 0; i < 4; ++i) {
    QSignalBlocker b(axisSliders_[i]);
    axisSliders_[i]->setValue(sensitivityToSlider(axes_[i]));
    axisSliders_[i]->setEnabled(connected);
    axisSliders_[i]->setToolTip(oneDecimal(axes_[i]));
    axisValues_[i]->setText(oneDecimal(axes_[i]));
  }
}

void GlassesSettings::sendUpdate(const bridge::GlassesSettingsUpdate& update) {
  if (!ziVivaz_.isConnected.get()) return;
  (void)ziVivaz_.sendMessageToZiVivaz(sm::UpdateGlassesSettings{update});
}

void GlassesSettings::reset() {
  fov_ = kFov;
  pause3Dof_ = false;
  for (double& a : axes_) a = kSensitivity;
  refresh();
  if (ziVivaz_.isConnected.get()) {
    bridge::GlassesSettingsUpdate update;
    update.fov = static_cast<float>(kFov);
    update.pause3Dof = false;
    update.glassesSensitivity = static_cast<float>(kSensitivity);
    sendUpdate(update);
  } else {
    (void)context_.ui().presentError("ZiVivaz is not connected");
  }
}

}  // namespace kx::app
