#include "workspace/ar_view.hpp"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_ui/app_container.hpp"
#include "app_ui/navigator.hpp"
#include "settings/settings_view.hpp"

namespace kx::app {

namespace {


QLabel* heading(const QString& text, QWidget* parent) { return boldLabel(text, parent, 11); }

/// The page frame of the workspace screens around `content`.
AppContainer* framePage(QWidget* self, QWidget* content, const QString& version, AppContainer::Options options) {
  auto* layout = new QVBoxLayout(self);
  layout->setContentsMargins(0, 0, 0, 0);
  options.pinBottomBar = true;
  auto* container = new AppContainer(content, version, options, self);
  layout->addWidget(container);
  return container;
}

}  // namespace

// --- MonitorRow ---------------------------------------------------------------------------

MonitorRow::MonitorRow(const RenderingWindow& monitor, std::function<void()> onTap, QWidget* parent)
    : TapFrame(std::move(onTap), parent), monitor_(monitor) {
  setObjectName("monitorRow");
  auto* row = new QHBoxLayout(this);
  const bool primary = isPrimaryDisplay(monitor_);
  auto* icon = new QLabel(this);
  icon->setObjectName(primary ? "primaryIcon" : "monitorIcon");
  icon->setPixmap(style()->standardIcon(primary ? QStyle::SP_ComputerIcon : QStyle::SP_DesktopIcon).pixmap(28, 28));
  icon->setStyleSheet(primary ? "background: #2563EB; border-radius: 4px;" : "background: #9CA3AF; border-radius: 4px;");
  row->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->addWidget(boldLabel(title(), this, 11));
  texts->addWidget(new QLabel(subtitle(), this));
  row->addLayout(texts, 1);
  if (primary) {
    auto* badge = new QLabel("Primary", this);
    badge->setObjectName("primaryBadge");
    badge->setStyleSheet("background: #2563EB; color: white; border-radius: 6px; padding: 2px 6px;");
    row->addWidget(badge);
  }
}

QString MonitorRow::title() const { return toQ(monitor_.friendlyName); }
QString MonitorRow::subtitle() const { return monitorSubtitle(monitor_); }
bool MonitorRow::showsPrimaryBadge() const { return findChild<QLabel*>("primaryBadge") != nullptr; }


// --- DisplaySelectionCard --------------------------------------------------------------------

DisplaySelectionCard::DisplaySelectionCard(ScreenContext& context,
                                           std::function<void(const RenderingWindow&)> onSelected, QWidget* parent)
    : QFrame(parent), context_(context), onSelected_(std::move(onSelected)) {
  setObjectName("DisplaySelectionCard");
  auto* column = new QVBoxLayout(this);
  auto* header = new QHBoxLayout();
  refresh_ = new QToolButton(this);
  refresh_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  refresh_->setToolTip("Refresh");
  connect(refresh_, &QToolButton::clicked, this, [this] { (void)context_.services.bridge.refreshAvailableMonitors(); });
  header->addWidget(refresh_);
  auto* texts = new QVBoxLayout();
  texts->addWidget(boldLabel("Choose Desktop to use for Smart Glasses", this));
  texts->addWidget(new QLabel("Make sure glasses are in extended mode, choose that extended Desktop", this));
  header->addLayout(texts, 1);
  column->addLayout(header);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  column->addWidget(line);
  list_ = new RebuildSlot(this);
  column->addWidget(list_);
  connect(&context_.services.bridge.availableMonitors, &ObservableBase::changed, this, [this] { rebuild(); });
  rebuild();
  (void)context_.services.bridge.refreshAvailableMonitors();
}

void DisplaySelectionCard::rebuild() {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  const auto& monitors = context_.services.bridge.availableMonitors.get();
  if (monitors.empty()) {
    column->addWidget(makeSpinner(content), 0, Qt::AlignCenter);
  } else {
    for (const auto& m : monitors) {
      auto select = onSelected_;
      column->addWidget(new MonitorRow(m, [select, m] {
        if (select) select(m);
      }, content));
    }
  }
  list_->set(content);
}

QList<MonitorRow*> DisplaySelectionCard::rows() const { return findChildren<MonitorRow*>(); }

bool DisplaySelectionCard::showsSpinner() const { return list_->content() && list_->content()->findChild<QProgressBar*>("spinner"); }

// --- DisconnectButton ---------------------------------------------------------------------------

DisconnectButton::DisconnectButton(ScreenContext& context, ArDevice device, QWidget* parent)
    : QPushButton("Disconnect", parent), context_(context), device_(std::move(device)) {
  setObjectName("DisconnectButton");
  setFlat(false);
  connect(this, &QPushButton::clicked, this, [this] { disconnect(); });
  connect(&context_.services.bridge.selectedDevice, &ObservableBase::changed, this, [this] { watchSelectedDevice(); });
  watchSelectedDevice();
}

void DisconnectButton::disconnect() {
  // Once gone, the selection cleared by leaving is no second reason to go.
  left_ = true;
  context_.services.bridge.disconnectDevice(device_);
}

void DisconnectButton::watchSelectedDevice() {
  if (left_) return;
  const auto& selected = context_.services.bridge.selectedDevice.get();
  if (selected && selected->id == device_.id) return;
  logInfo("Selected device disconnected");
  disconnect();
}

// --- GlassesConnected ------------------------------------------------------------------------------

GlassesConnected::GlassesConnected(ScreenContext& context, ArDevice device, bool isAdvancedSetup,
                                   WorkspaceOptions options, QWidget* parent)
    : QFrame(parent),
      context_(context),
      device_(std::move(device)),
      advanced_(isAdvancedSetup),
      options_(std::move(options)) {
  setObjectName("GlassesConnected");
  setStyleSheet("QFrame#GlassesConnected { background: rgba(255, 255, 255, 38); border-radius: 12px; }");
  auto* layout = new QVBoxLayout(this);
  body_ = new RebuildSlot(this);
  layout->addWidget(body_);
  context_.services.storage.setIsAdvancedSetup(advanced_);
  connect(&context_.services.bridge.ziVivazRenderingWindows, &ObservableBase::changed, this, [this] {
    if (auto* setup = advancedSetup()) setup->setDesktops(context_.services.bridge.ziVivazRenderingWindows.get());
  });
  rebuild();
}

void GlassesConnected::setAdvancedSetup(bool on) {
  advanced_ = on;
  context_.services.storage.setIsAdvancedSetup(on);
  rebuild();
}

void GlassesConnected::rebuild() {
  QPointer<GlassesConnected> self(this);
  if (advanced_) {
    body_->set(new DisplayAdvancedSetup(context_, context_.services.bridge.ziVivazRenderingWindows.get(),
                                        [self] {
                                          if (self) self->setAdvancedSetup(false);
                                        },
                                        device_, options_));
  } else {
    body_->set(new DisplayBasicSetup(context_, device_, [self] {
      if (self) self->setAdvancedSetup(true);
    }, options_));
  }
}

DisplayBasicSetup* GlassesConnected::basicSetup() const { return qobject_cast<DisplayBasicSetup*>(body_->content()); }
DisplayAdvancedSetup* GlassesConnected::advancedSetup() const {
  return qobject_cast<DisplayAdvancedSetup*>(body_->content());
}

// --- ArView --------------------------------------------------------------------------------------------

ArView::ArView(ScreenContext& context, ArDevice device, bool isAdvancedSetup, WorkspaceOptions options, QWidget* parent)
    : QWidget(parent),
      context_(context),
      device_(std::move(device)),
      isAdvancedSetup_(isAdvancedSetup),
      options_(std::move(options)) {
  setObjectName("ArView");
  title_ = boldLabel(toQ(device_.name) + " connected", nullptr, 16);
  title_->setObjectName("arViewTitle");
  subtitle_ = new RebuildSlot();
  subtitle_->setObjectName("arViewSubtitle");
  settings_ = new SettingsButton(context_);
  disconnect_ = new DisconnectButton(context_, device_);

  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  calibrating_ = new RebuildSlot(content);
  column->addWidget(calibrating_);
  content_ = new RebuildSlot(content);
  column->addWidget(content_);
  column->addStretch(1);

  AppContainer::Options frame;
  frame.title = title_;
  frame.subtitle = subtitle_;
  frame.trailing = settings_;
  frame.bottomTrailing = disconnect_;
  framePage(this, content, context_.appVersion(), frame);

  auto& bridge = context_.services.bridge;
  bridge.loadSelectedDisplayForGlasses(device_);
  context_.services.analytics.logArDevice(device_);

  connect(&bridge.selectedMonitor, &ObservableBase::changed, this, [this] {
    rebuildSubtitle();
    rebuildContent();
  });
  connect(&context_.services.ziVivaz.isCalibrating, &ObservableBase::changed, this, [this] { rebuildCalibrating(); });
  rendererErrors_ = context_.services.ziVivaz.fusionEvents().listen([this](const FusionEvent& event) {
    if (const auto* error = std::get_if<bridge::fusion_event::Error>(&event))
      (void)context_.ui().presentError(toQ(error->field0));
  });
  rebuildSubtitle();
  rebuildCalibrating();
  rebuildContent();
}

ArView::~ArView() { (void)context_.services.ziVivaz.stopZiVivazProcessIfRunning(); }

void ArView::setSelectedDisplay(std::optional<RenderingWindow> window) {
  context_.services.bridge.setSelectedDisplayForGlasses(device_, std::move(window));
}

void ArView::rebuildSubtitle() {
  const auto& selected = context_.services.bridge.selectedMonitor.get();
  if (!selected) {
    subtitle_->set(new QWidget());
    return;
  }
  auto* button = new QPushButton("ZiVivaz Desktop: " + toQ(selected->friendlyName));
  button->setObjectName("selectedDisplayButton");
  button->setFlat(true);
  button->setLayoutDirection(Qt::RightToLeft);  // the icon after the name
  button->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
  button->setToolTip("Choose another desktop for the glasses");
  connect(button, &QPushButton::clicked, this, [this] { setSelectedDisplay(std::nullopt); });
  subtitle_->set(button);
}

void ArView::rebuildCalibrating() {
  if (!context_.services.ziVivaz.isCalibrating.get()) {
    calibrating_->set(nullptr);
    return;
  }
  auto* card = new QFrame();
  card->setObjectName("calibratingCard");
  auto* row = new QHBoxLayout(card);
  auto* icon = new QLabel(card);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
  row->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->addWidget(boldLabel("Calibrating...", card, 11));
  texts->addWidget(new QLabel("Please keep your glasses on flat surface", card));
  row->addLayout(texts, 1);
  row->addWidget(makeSpinner(card));
  calibrating_->set(card);
}

void ArView::rebuildContent() {
  if (!context_.services.bridge.selectedMonitor.get()) {
    if (selectionCard()) return;
    QPointer<ArView> self(this);
    content_->set(new DisplaySelectionCard(context_, [self](const RenderingWindow& w) {
      if (self) self->setSelectedDisplay(w);
    }));
    return;
  }
  if (glassesConnected()) return;
  content_->set(new GlassesConnected(context_, device_, isAdvancedSetup_, options_));
}

QPushButton* ArView::subtitleButton() const { return qobject_cast<QPushButton*>(subtitle_->content()); }
DisplaySelectionCard* ArView::selectionCard() const { return qobject_cast<DisplaySelectionCard*>(content_->content()); }
GlassesConnected* ArView::glassesConnected() const { return qobject_cast<GlassesConnected*>(content_->content()); }
QFrame* ArView::calibratingCard() const { return qobject_cast<QFrame*>(calibrating_->content()); }

// --- MonitorSelectionView ----------------------------------------------------------------------------------

MonitorSelectionView::MonitorSelectionView(ScreenContext& context, ArDevice device, std::optional<QString> title,
                                           QWidget* parent)
    : QWidget(parent), context_(context), device_(std::move(device)) {
  setObjectName("MonitorSelectionView");
  auto* titleLabel = boldLabel(title.value_or("Choose Desktop to use for Smart Glasses"), nullptr, 16);
  titleLabel->setObjectName("monitorSelectionTitle");
  QPointer<MonitorSelectionView> self(this);
  card_ = new DisplaySelectionCard(context_, [self](const RenderingWindow& w) {
    if (!self) return;
    self->context_.services.bridge.setSelectedDisplayForGlasses(self->device_, w);
    if (auto* navigator = Navigator::of(self)) navigator->remove(self, QVariant::fromValue(w));
  });
  AppContainer::Options frame;
  frame.title = titleLabel;
  framePage(this, card_, context_.appVersion(), frame);
}

// --- AddVirtualDisplays ---------------------------------------------------------------------------------------

AddVirtualDisplays::AddVirtualDisplays(ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName("AddVirtualDisplays");
  name_ = context_.services.virtualDisplays.generateUniqueNameForVirtualDisplay("Virtual Desktop");
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->addWidget(heading("Resolution", content));
  picker_ = new DisplayResolutionPicker(
      context_.services.storage, [this](const VirtualDisplayResolution& option) { setResolution(option); }, content);
  column->addWidget(picker_);

  column->addWidget(heading("Orientation", content));
  auto* segments = new QHBoxLayout();
  landscape_ = new QPushButton("Landscape", content);
  verticalButton_ = new QPushButton("Vertical", content);
  auto* group = new QButtonGroup(content);
  group->setExclusive(true);
  for (auto* b : {landscape_, verticalButton_}) {
    b->setCheckable(true);
    b->setProperty("segment", true);  // the chosen one filled, the other outlined
    group->addButton(b);
    segments->addWidget(b);
  }
  landscape_->setChecked(true);
  connect(landscape_, &QPushButton::clicked, this, [this] { setVertical(false); });
  connect(verticalButton_, &QPushButton::clicked, this, [this] { setVertical(true); });
  column->addLayout(segments);

  size_ = new QLabel(content);
  size_->setObjectName("displaySize");
  column->addWidget(size_);

  column->addWidget(heading("Refresh Rate", content));
  rates_ = new QComboBox(content);
  rates_->setObjectName("refreshRate");
  connect(rates_, &QComboBox::activated, this, [this](int index) {
    if (!resolution_ || index < 0 || index >= static_cast<int>(resolution_->refreshRates.size())) return;
    setRefreshRate(resolution_->refreshRates[static_cast<std::size_t>(index)]);
  });
  column->addWidget(rates_);

  add_ = new QPushButton("Add Virtual Monitor", content);
  connect(add_, &QPushButton::clicked, this, [this] { (void)_addDisplay(); });
  column->addWidget(add_);
  column->addStretch(1);

  AppContainer::Options frame;
  auto* subtitle = new QLabel("Select a resolution for your new desktop");
  frame.subtitle = subtitle;
  framePage(this, content, context_.appVersion(), frame);
  update();
}

void AddVirtualDisplays::setResolution(const VirtualDisplayResolution& option) {
  resolution_ = option;
  const auto& rates = option.refreshRates;
  if (std::find(rates.begin(), rates.end(), 60) != rates.end())
    refreshRate_ = 60;
  else
    refreshRate_ = rates.empty() ? 60 : rates.front();
  update();
}

void AddVirtualDisplays::setVertical(bool vertical) {
  vertical_ = vertical;
  update();
}

void AddVirtualDisplays::setRefreshRate(int rate) {
  refreshRate_ = rate;
  update();
}

void AddVirtualDisplays::update() {
  landscape_->setChecked(!vertical_);
  verticalButton_->setChecked(vertical_);
  size_->setVisible(resolution_.has_value());
  if (resolution_) {
    const int w = vertical_ ? resolution_->height : resolution_->width;
    const int h = vertical_ ? resolution_->width : resolution_->height;
    size_->setText(QString("Display size: %1x%2").arg(w).arg(h));
  }
  rates_->clear();
  if (!resolution_) return;
  for (int rate : resolution_->refreshRates) rates_->addItem(QString("%1 Hz").arg(rate));
  rates_->setCurrentText(QString("%1 Hz").arg(refreshRate_));
}

Task<void> AddVirtualDisplays::_addDisplay() {
  if (!resolution_) co_return;
  auto& displays = context_.services.virtualDisplays;
  const auto w = static_cast<std::uint32_t>(vertical_ ? resolution_->height : resolution_->width);
  const auto h = static_cast<std::uint32_t>(vertical_ ? resolution_->width : resolution_->height);
  QString name = name_.isEmpty() ? displays.generateUniqueNameForVirtualDisplay("Virtual Desktop") : name_;
  VirtualDisplayConfig config{w, h, 110, false, static_cast<std::uint32_t>(refreshRate_), toStd(name)};
  auto indicator = context_.ui().showProgressIndicator();
  QPointer<AddVirtualDisplays> self(this);
  auto added = co_await displays.addVirtualDisplay(config);
  if (indicator && *indicator) (*indicator)->close();
  if (!added) {
    co_await context_.ui().presentError("Failed to add desktop, please try again: " + added.error().text());
    co_return;
  }
  if (!self) co_return;
  if (auto* navigator = Navigator::of(self)) navigator->remove(self, QVariant::fromValue(config));
}

// --- registration --------------------------------------------------------------------------------------------------

void registerWorkspaceScreens(InAppRouter& router, ScreenContext& context, WorkspaceOptions options) {
  context.features.set(FeatureScreens::kArView, [&context, options](const FeatureScreenArgs& args) -> QWidget* {
    if (!args.device) {
      logError("The workspace screen needs a device");
      return nullptr;
    }
    return new ArView(context, *args.device, args.isAdvancedSetup, options);
  });
  router.setNamedScreen("add-virtual-displays", [&context] { return new AddVirtualDisplays(context); });
}

}  // namespace kx::app
