#include "workspace_controls/imu_filter_selection.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app_ui/app_container.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/rebuild_slot.hpp"

namespace kx::app {

namespace ft = bridge::imu_filter_type;

namespace {

constexpr FilterKind kKinds[] = {FilterKind::plain, FilterKind::madgwick, FilterKind::mahony, FilterKind::fusionAhrs};
constexpr int kSliderSteps = 1000;  // continuous to the eye

struct KindText {
  const char* title;
  const char* description;
  std::vector<FilterParam> params;
};

const KindText& textOf(FilterKind kind) {
  static const std::map<FilterKind, KindText> texts{
      {FilterKind::plain,
       {"Plain", "Simple integration. Smooth but heading will drift over time; use Recenter when needed.", {}}},
      {FilterKind::fusionAhrs,
       {"Fusion AHRS",
        "Fusion AHRS algorithm (revised Madgwick-style). NED convention, with acceleration and magnetic rejection. "
        "Gain controls gyro vs sensor balance; rejection thresholds (degrees) ignore accel/mag when error exceeds "
        "the threshold.",
        {FilterParam::gain, FilterParam::gyroscopeRange, FilterParam::accelerationRejection,
         FilterParam::magneticRejection}}},
      {FilterKind::madgwick,
       {"Madgwick",
        "Madgwick AHRS algorithm. Fuses gyroscope and accelerometer (and optionally magnetometer) for orientation. "
        "Lower beta = smoother, less jitter; higher beta = stronger correction, more drift rejection.",
        {FilterParam::beta}}},
      {FilterKind::mahony,
       {"Mahony",
        "Mahony complementary filter. Proportional (kp) and integral (ki) gains. Higher kp = stronger accel "
        "correction; non-zero ki enables gyro bias estimation.",
        {FilterParam::kp, FilterParam::ki}}},
  };
  return texts.at(kind);
}

/// The label's name and decimals of a parameter.
std::pair<QString, int> labelOf(FilterParam p) {
  switch (p) {
    case FilterParam::beta: return {"Beta", 3};
    case FilterParam::kp: return {"kp", 2};
    case FilterParam::ki: return {"ki", 3};
    case FilterParam::gain: return {"Gain", 1};
    case FilterParam::gyroscopeRange: return {QString::fromUtf8("Gyro range (\u00b0/s)"), 1};
    case FilterParam::accelerationRejection: return {QString::fromUtf8("Accel rejection (\u00b0)"), 1};
    case FilterParam::magneticRejection: return {QString::fromUtf8("Mag rejection (\u00b0)"), 1};
  }
  return {};
}

constexpr FilterParam kAllParams[] = {FilterParam::beta,           FilterParam::kp,
                                      FilterParam::ki,             FilterParam::gain,
                                      FilterParam::gyroscopeRange, FilterParam::accelerationRejection,
                                      FilterParam::magneticRejection};

Task<void> applyFilter(StorageService& storage, ZiVivazService& ziVivaz, Ui& ui, ImuFilterType filter) {
  auto stored = co_await storage.setImuFilterType(filter);
  if (!stored) {
    (void)ui.presentError("Failed to apply filter: " + stored.error().text());
    co_return;
  }
  co_await ziVivaz.sendMessageToZiVivaz(
      bridge::server_message::GlassesCommand{bridge::fusion_command::SetImuFilter{filter}});
  (void)ui.presentSuccess("Head tracking updated");
}

}  // namespace

QString toString(FilterKind kind) {
  switch (kind) {
    case FilterKind::plain: return "_FilterKind.plain";
    case FilterKind::madgwick: return "_FilterKind.madgwick";
    case FilterKind::mahony: return "_FilterKind.mahony";
    case FilterKind::fusionAhrs: return "_FilterKind.fusionAhrs";
  }
  return {};
}

FilterParamRange rangeOf(FilterParam param) {
  switch (param) {
    case FilterParam::beta: return {0.025, 0.01, 0.2};
    case FilterParam::kp: return {0.5, 0.1, 2.0};
    case FilterParam::ki: return {0.0, 0.0, 0.2};
    case FilterParam::gain: return {0.5, 0.1, 1.0};
    case FilterParam::gyroscopeRange: return {0.0, 0.0, 2000.0};
    case FilterParam::accelerationRejection: return {10.0, 0.0, 90.0};
    case FilterParam::magneticRejection: return {20.0, 0.0, 90.0};
  }
  return {};
}

// --- FilterChoice ---------------------------------------------------------------------------

FilterChoice::FilterChoice() {
  for (auto p : kAllParams) values[p] = rangeOf(p).start;
}

FilterChoice FilterChoice::fromStored(const ImuFilterType& filter) {
  FilterChoice c;
  auto set = [&c](FilterParam p, double v) {
    const auto r = rangeOf(p);
    c.values[p] = std::isnan(v) ? r.start : std::clamp(v, r.min, r.max);
  };
  std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, ft::Plain>) {
          c.kind = FilterKind::plain;
        } else if constexpr (std::is_same_v<F, ft::Madgwick>) {
          c.kind = FilterKind::madgwick;
          set(FilterParam::beta, f.beta);
        } else if constexpr (std::is_same_v<F, ft::Mahony>) {
          c.kind = FilterKind::mahony;
          set(FilterParam::kp, f.kp);
          set(FilterParam::ki, f.ki);
        } else {
          c.kind = FilterKind::fusionAhrs;
          set(FilterParam::gain, f.gain);
          set(FilterParam::gyroscopeRange, f.gyroscopeRange);
          set(FilterParam::accelerationRejection, f.accelerationRejection);
          set(FilterParam::magneticRejection, f.magneticRejection);
        }
      },
      filter);
  return c;
}

ImuFilterType FilterChoice::build() const {
  auto v = [this](FilterParam p) { return values.at(p); };
  switch (kind) {
    case FilterKind::plain: return ft::Plain{};
    case FilterKind::madgwick: return ft::Madgwick{v(FilterParam::beta)};
    case FilterKind::mahony: return ft::Mahony{v(FilterParam::kp), v(FilterParam::ki)};
    case FilterKind::fusionAhrs: break;
  }
  return ft::FusionAhrs{static_cast<float>(v(FilterParam::gain)), static_cast<float>(v(FilterParam::gyroscopeRange)),
                        static_cast<float>(v(FilterParam::accelerationRejection)),
                        static_cast<float>(v(FilterParam::magneticRejection))};
}

void FilterChoice::reset(FilterKind k) {
  for (auto p : textOf(k).params) values[p] = rangeOf(p).start;
}

// --- the screen --------------------------------------------------------------------------------

ImuFilterSelectionView::ImuFilterSelectionView(ScreenContext& context, QWidget* parent)
    : ScaffoldPage("Head tracking", new QWidget(), parent), context_(context) {
  setObjectName("ImuFilterSelectionView");
  auto* column = new QVBoxLayout(body());
  loadingView_ = makeSpinner(body(), 120);
  column->addWidget(loadingView_, 0, Qt::AlignCenter);

  content_ = new QWidget(body());
  auto* list = new QVBoxLayout(content_);
  list->setContentsMargins(0, 0, 0, 0);
  auto* intro = new QLabel("Choose how head orientation is smoothed; different styles reduce drift or jitter.", content_);
  intro->setWordWrap(true);
  list->addWidget(intro);
  for (auto kind : {FilterKind::plain, FilterKind::fusionAhrs, FilterKind::madgwick, FilterKind::mahony}) {
    auto* card = new TapFrame([this, kind] { select(kind); }, content_);
    card->setProperty("card", true);
    card->setFrameShape(QFrame::StyledPanel);
    card->setObjectName(toString(kind));
    auto* cardColumn = new QVBoxLayout(card);
    auto* top = new QHBoxLayout();
    auto* radio = new QRadioButton(card);
    radio->setAutoExclusive(false);
    connect(radio, &QRadioButton::clicked, this, [this, kind] { select(kind); });
    top->addWidget(radio);
    auto* icon = new QLabel(card);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(20, 20));
    top->addWidget(icon);
    auto* title = new QLabel(textOf(kind).title, card);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    top->addWidget(title, 1);
    cardColumn->addLayout(top);
    auto* details = new QWidget(card);
    auto* detailsColumn = new QVBoxLayout(details);
    detailsColumn->setContentsMargins(0, 0, 0, 0);
    auto* description = new QLabel(textOf(kind).description, details);
    description->setWordWrap(true);
    detailsColumn->addWidget(description);
    if (kind != FilterKind::plain) {
      auto* resetRow = new QHBoxLayout();
      resetRow->addStretch(1);
      auto* reset = new QPushButton("Reset", details);
      reset->setProperty("outlined", true);
      connect(reset, &QPushButton::clicked, this, [this, kind] {
        choice_.reset(kind);
        rebuild();
      });
      resetRow->addWidget(reset);
      detailsColumn->addLayout(resetRow);
      detailsColumn->addWidget(paramControls(kind, details));
    }
    cardColumn->addWidget(details);
    cards_[kind] = card;
    radios_[kind] = radio;
    details_[kind] = details;
    list->addWidget(card);
  }
  apply_ = new QPushButton("Apply", content_);
  connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
  list->addWidget(apply_);
  list->addStretch(1);
  column->addWidget(content_);
  column->addStretch(1);

  rebuild();
  (void)loadSaved();
}

ImuFilterSelectionView::~ImuFilterSelectionView() { *alive_ = false; }

QWidget* ImuFilterSelectionView::paramControls(FilterKind kind, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  for (auto p : textOf(kind).params) {
    auto* label = new QLabel(box);
    column->addWidget(label);
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setRange(0, kSliderSteps);
    column->addWidget(slider);
    connect(slider, &QSlider::valueChanged, this, [this, p](int v) {
      const auto r = rangeOf(p);
      setParam(p, r.min + (r.max - r.min) * v / kSliderSteps);
    });
    labels_[p] = label;
    sliders_[p] = slider;
  }
  return box;
}

QSlider* ImuFilterSelectionView::slider(FilterParam param) const {
  auto it = sliders_.find(param);
  if (it == sliders_.end() || !it->second->isVisibleTo(this)) return nullptr;
  return it->second;
}

QString ImuFilterSelectionView::paramLabel(FilterParam param) const { return labels_.at(param)->text(); }

void ImuFilterSelectionView::select(FilterKind kind) {
  choice_.kind = kind;
  rebuild();
}

void ImuFilterSelectionView::setParam(FilterParam param, double value) {
  const auto r = rangeOf(param);
  choice_.values[param] = std::clamp(value, r.min, r.max);
  showParam(param);
}

void ImuFilterSelectionView::showParam(FilterParam param) {
  const auto r = rangeOf(param);
  const double v = choice_.values.at(param);
  QSlider* slider = sliders_.at(param);
  QSignalBlocker block(slider);
  slider->setValue(static_cast<int>(std::lround((v - r.min) / (r.max - r.min) * kSliderSteps)));
  const auto [name, decimals] = labelOf(param);
  labels_.at(param)->setText(name + ": " + QString::number(v, 'f', decimals));
}

void ImuFilterSelectionView::rebuild() {
  loadingView_->setVisible(loading_);
  content_->setVisible(!loading_);
  for (auto kind : kKinds) {
    const bool selected = choice_.kind == kind;
    radios_[kind]->setChecked(selected);
    details_[kind]->setVisible(selected);
    cards_[kind]->setLineWidth(selected ? 2 : 1);
    cards_[kind]->setStyleSheet(selected ? "QFrame[card=\"true\"] { border: 2px solid palette(highlight); }" : "");
  }
  for (const auto& entry : sliders_) showParam(entry.first);
}

Task<void> ImuFilterSelectionView::loadSaved() {
  auto alive = alive_;
  auto stored = co_await context_.services.storage.getImuFilterType();
  if (!*alive) co_return;
  if (stored) choice_ = FilterChoice::fromStored(*stored);
  loading_ = false;
  rebuild();
}

void ImuFilterSelectionView::apply() {
  (void)applyFilter(context_.services.storage, context_.services.ziVivaz, context_.ui(), choice_.build());
  if (auto* navigator = Navigator::of(this)) navigator->remove(this);
}

}  // namespace kx::app
