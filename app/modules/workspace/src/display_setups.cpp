#include "workspace/display_setups.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_ui/app_container.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/theme.hpp"

namespace kx::app {

using namespace std::chrono_literals;
namespace sm = bridge::server_message;

namespace {

QLabel* iconLabel(QStyle::StandardPixmap which, QWidget* parent, int size = 22) {
  auto* label = new QLabel(parent);
  label->setPixmap(parent->style()->standardIcon(which).pixmap(size, size));
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

/// A thin bordered card around its content.
QFrame* rectangleCard(QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName("rectangleCard");
  card->setStyleSheet(QString("QFrame#rectangleCard { border: 1px solid %1; border-radius: 10px; }")
                          .arg(AppColors::violet600().name()));
  return card;
}

QPushButton* iconTextButton(QStyle::StandardPixmap which, const QString& text, QWidget* parent) {
  auto* b = new QPushButton(parent->style()->standardIcon(which), text, parent);
  return b;
}

/// The workspace control buttons of the setups, when the application
/// provides them.
void addWorkspaceControls(const WorkspaceOptions& options, QWidget* parent, QVBoxLayout* column) {
  if (!options.workspaceControls) return;
  if (QWidget* controls = options.workspaceControls(parent)) column->addWidget(controls);
}

/// Shows a setup's own one-time tooltip after the launch button's one is
/// over: from the event loop, once the closing of that one is done, and only
/// while the setup is still on screen (a bubble also goes when its window
/// closes).
void showNextTooltip(QWidget* widget, std::function<void()> show) {
  if (!widget) return;
  QPointer<QWidget> setup(widget);
  QTimer::singleShot(0, widget, [setup, show = std::move(show)] {
    if (setup && setup->isVisible()) show();
  });
}

}  // namespace

// --- GridPreview and LayoutTile -----------------------------------------------------------

GridPreview::GridPreview(DisplayFixedSetupType layout, QWidget* parent) : QWidget(parent), layout_(layout) {
  setFixedSize(gridPreviewSize(layout).toSize());
}

void GridPreview::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintGridPreview(painter, layout_, QSizeF(size()));
}

LayoutTile::LayoutTile(DisplayFixedSetupType layout, std::function<void()> onTap, QWidget* parent)
    : TapFrame(std::move(onTap), parent), layout_(layout) {
  setObjectName("layoutTile");
  auto* column = new QVBoxLayout(this);
  column->addWidget(new GridPreview(layout, this), 0, Qt::AlignHCenter);
  name_ = new QLabel(displayName(layout), this);
  name_->setAlignment(Qt::AlignCenter);
  column->addWidget(name_);
  setSelected(false);
}

void LayoutTile::setSelected(bool selected) {
  selected_ = selected;
  const QString colour = AppColors::violet600().name();
  setStyleSheet(selected ? QString("QFrame#layoutTile { border: 2px solid %1; border-radius: 8px; }").arg(colour)
                         : QString("QFrame#layoutTile { border: 1px solid transparent; border-radius: 8px; }"));
  QFont f = name_->font();
  f.setBold(selected);
  name_->setFont(f);
  name_->setStyleSheet(selected ? QString("color: %1;").arg(colour) : QString());
}

// --- DisplayResolutionPicker ---------------------------------------------------------------

VirtualDisplayResolution DisplayResolutionPicker::initialOption(StorageService& storage) {
  if (auto key = storage.lastSelectedResolutionKey())
    if (auto option = VirtualDisplayResolution::withKey(*key)) return *option;
  return VirtualDisplayResolution::fullHd();
}

DisplayResolutionPicker::DisplayResolutionPicker(StorageService& storage,
                                                 std::function<void(const VirtualDisplayResolution&)> onChanged,
                                                 QWidget* parent)
    : QWidget(parent), storage_(storage), onChanged_(std::move(onChanged)), selected_(initialOption(storage)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  combo_ = new QComboBox(this);
  combo_->setObjectName("resolutionPicker");
  const auto& options = VirtualDisplayResolution::options();
  for (const auto& o : options) combo_->addItem(o.entryText());
  for (std::size_t i = 0; i < options.size(); ++i)
    if (options[i] == selected_) combo_->setCurrentIndex(static_cast<int>(i));
  layout->addWidget(combo_);
  connect(combo_, &QComboBox::activated, this, [this](int index) { choose(index); });
  // The owner starts from the picker's choice.
  QPointer<DisplayResolutionPicker> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && self->onChanged_) self->onChanged_(self->selected_);
  });
}

void DisplayResolutionPicker::choose(int index) {
  const auto& options = VirtualDisplayResolution::options();
  if (index < 0 || index >= static_cast<int>(options.size())) return;
  selected_ = options[static_cast<std::size_t>(index)];
  storage_.setLastSelectedResolutionKey(selected_.compositeKey());
  if (onChanged_) onChanged_(selected_);
}

// --- ConnectZiVivazButton ---------------------------------------------------------------------

ConnectZiVivazButton::ConnectZiVivazButton(ScreenContext& context, std::function<Task<void>()> launch,
                                           std::function<void()> tooltipDone, std::optional<ArDevice> device,
                                           bool useNative3Dof, QWidget* parent)
    : QWidget(parent),
      context_(context),
      launch_(std::move(launch)),
      device_(std::move(device)),
      useNative3Dof_(useNative3Dof) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  button_ = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), "Launch", this);
  button_->setObjectName("connectZiVivazButton");
  auto* inner = new QHBoxLayout(button_);
  inner->setContentsMargins(28, 0, 8, 0);
  spinner_ = makeSpinner(button_);
  inner->addWidget(spinner_);
  layout->addWidget(button_);
  auto& storage = context_.services.storage;
  tooltip_ = new CustomTooltipController([&storage](const QString& id) { return storage.canShowTooltip(id); },
                                         "connect_ar_space_button",
                                         [&storage](const QString& id, bool v) { storage.setCanShowTooltip(id, v); },
                                         std::move(tooltipDone));
  tooltip_->setParent(this);

  auto& z = context_.services.ziVivaz;
  connect(&z.isConnected, &ObservableBase::changed, this, [this] { updateLabel(); });
  connect(&z.isStarting, &ObservableBase::changed, this, [this] { updateLabel(); });
  connect(button_, &QPushButton::clicked, this, [this] { (void)onConnectTap(); });
  updateLabel();

  QPointer<ConnectZiVivazButton> self(this);
  context_.clock().schedule(1s, [self] {
    if (self) self->tooltip_->showTooltip(self->button_, kTooltipText);
  });
}

void ConnectZiVivazButton::updateLabel() {
  auto& z = context_.services.ziVivaz;
  const bool starting = z.isStarting.get();
  // The hint has done its work once the renderer starts.
  if (starting || z.isConnected.get()) tooltip_->dismiss();
  spinner_->setVisible(starting);
  button_->setText(starting ? QString() : z.isConnected.get() ? QString("Disconnect") : QString("Launch"));
}

Task<void> ConnectZiVivazButton::onConnectTap() {
  tooltip_->dismiss();
  auto& z = context_.services.ziVivaz;
  auto& bridge = context_.services.bridge;
  if (z.isStarting.get()) {
    (void)context_.ui().presentError("ZiVivaz disconnected");
    co_await z.stopZiVivazProcessIfRunning();
    co_return;
  }
  if (z.isConnected.get()) {
    if (bridge.ziVivazRenderingWindows.get().empty()) {
      (void)context_.ui().presentError("Please add a desktop first");
      co_return;
    }
    co_await z.stopZiVivazProcessIfRunning();
    co_return;
  }
  QString title, text, key;
  if (useNative3Dof_ && device_) {
    title = "Native 3DOF Setup";
    text = "Before launching, put your glasses in UltraWide mode and enable Native 3DOF on the device.";
    key = "native_3dof_" + QString::number(device_->vendorId);
  } else {
    const auto& selected = bridge.selectedDevice.get();
    title = "Calibrate";
    text =
        "After launching the ZiVivaz, please put the glasses on flat surface and calibrate using the menu in ZiVivaz "
        "or press Space button";
    key = "calibrate_" + (selected ? QString::number(selected->vendorId) : QString("null"));
    logDebug("Unique key: " + key);
  }
  auto& storage = context_.services.storage;
  InfoDialogFlags flags{[&storage](const QString& k) { return storage.canShowInfoDialog(k); },
                        [&storage](const QString& k) { storage.setShowInfoDialog(k); }};
  QPointer<ConnectZiVivazButton> self(this);
  co_await presentInformationalDialog(text, this, flags, title, key);
  if (!self) co_return;
  auto launch = launch_;
  if (launch) co_await launch();
}

// --- DisplayBasicSetup -------------------------------------------------------------------------

DisplayBasicSetup::DisplayBasicSetup(ScreenContext& context, ArDevice device, std::function<void()> switchToAdvanced,
                                     WorkspaceOptions options, QWidget* parent)
    : QWidget(parent),
      context_(context),
      device_(std::move(device)),
      layout_(context.services.storage.selectedLayout()),
      useNative3Dof_(context.services.storage.getUseNative3Dof(device_.productId)) {
  setObjectName("DisplayBasicSetup");
  auto& storage = context_.services.storage;
  auto* column = new QVBoxLayout(this);

  // Header.
  auto* header = new QHBoxLayout();
  header->addWidget(iconLabel(QStyle::SP_FileDialogListView, this));
  header->addWidget(boldLabel("Select a layout", this));
  header->addStretch(1);
  advanced_ = iconTextButton(QStyle::SP_FileDialogDetailedView, "Advanced", this);
  connect(advanced_, &QPushButton::clicked, this, [switchToAdvanced] {
    if (switchToAdvanced) switchToAdvanced();
  });
  header->addWidget(advanced_);
  advancedTooltip_ = new CustomTooltipController([&storage](const QString& id) { return storage.canShowTooltip(id); },
                                                 "advanced_button",
                                                 [&storage](const QString& id, bool v) { storage.setCanShowTooltip(id, v); });
  advancedTooltip_->setParent(this);
  QPointer<DisplayBasicSetup> self(this);
  launch_ = new ConnectZiVivazButton(
      context_, [self]() -> Task<void> { return self ? self->connectZiVivaz() : Task<void>::ready(); },
      [self] {
        showNextTooltip(self.data(),
                        [self] { self->advancedTooltip_->showTooltip(self->advanced_, "Click to switch to advanced setup"); });
      },
      device_, useNative3Dof_, this);
  header->addWidget(launch_);
  column->addLayout(header);

  addWorkspaceControls(options, this, column);

  // Native 3DoF, where the glasses offer it.
  native3DofCard_ = rectangleCard(this);
  auto* row = new QHBoxLayout(native3DofCard_);
  auto* texts = new QVBoxLayout();
  texts->addWidget(boldLabel("Native 3DOF", native3DofCard_, 11));
  texts->addWidget(new QLabel("Use glasses hardware head tracking (requires UltraWide mode enabled)", native3DofCard_));
  row->addLayout(texts, 1);
  native3DofSwitch_ = new QCheckBox(native3DofCard_);
  native3DofSwitch_->setObjectName("native3DofSwitch");
  native3DofSwitch_->setChecked(useNative3Dof_);
  connect(native3DofSwitch_, &QCheckBox::toggled, this, [this](bool on) { setUseNative3Dof(on); });
  row->addWidget(native3DofSwitch_);
  native3DofCard_->setVisible(false);
  column->addWidget(native3DofCard_);

  picker_ = new DisplayResolutionPicker(
      storage,
      [this](const VirtualDisplayResolution& option) {
        size_ = {static_cast<std::uint32_t>(option.width), static_cast<std::uint32_t>(option.height)};
      },
      this);
  column->addWidget(picker_);

  // The layouts, three per row.
  auto* grid = new QWidget(this);
  grid->setObjectName("layoutGrid");
  grid->setMaximumWidth(600);
  auto* gridLayout = new QGridLayout(grid);
  int index = 0;
  for (auto layout : allFixedLayouts()) {
    auto* tile = new LayoutTile(layout, [this, layout] { selectLayout(layout); }, grid);
    tile->setSelected(layout == layout_);
    gridLayout->addWidget(tile, index / 3, index % 3);
    ++index;
  }
  column->addWidget(grid);
  column->addStretch(1);

  (void)askNative3DofSupport();
}

Task<void> DisplayBasicSetup::askNative3DofSupport() {
  QPointer<DisplayBasicSetup> self(this);
  auto answer = co_await bridge::GlassesService::hasNativeUltrawideAnd3Dof(device_.productId, device_.vendorId);
  if (!self) co_return;
  if (!answer) {
    logError("Failed to ask for native 3DOF support: " + answer.error().text());
    co_return;
  }
  supports3Dof_ = *answer;
  native3DofCard_->setVisible(supports3Dof_);
}

QList<LayoutTile*> DisplayBasicSetup::tiles() const { return findChildren<LayoutTile*>(); }

void DisplayBasicSetup::selectLayout(DisplayFixedSetupType layout) {
  layout_ = layout;
  context_.services.storage.setSelectedLayout(layout);
  for (auto* tile : tiles()) tile->setSelected(tile->layout() == layout_);
}

void DisplayBasicSetup::setUseNative3Dof(bool on) {
  useNative3Dof_ = on;
  context_.services.storage.setUseNative3Dof(device_.productId, on);
  launch_->setUseNative3Dof(on);
  if (native3DofSwitch_->isChecked() != on) native3DofSwitch_->setChecked(on);
}

Task<void> DisplayBasicSetup::connectZiVivaz() {
  return context_.services.ziVivaz.startFixedSetupZiVivaz(layout_, size_, useNative3Dof_);
}

// --- RemoveAllButton ------------------------------------------------------------------------------

RemoveAllButton::RemoveAllButton(ScreenContext& context, std::function<void()> action, QWidget* parent)
    : QPushButton(parent), context_(context) {
  setObjectName("removeAllButton");
  setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  setText("Remove All");
  connect(this, &QPushButton::clicked, this, [action] {
    if (action) action();
  });
  connect(&context_.services.bridge.availableMonitors, &ObservableBase::changed, this, [this] { (void)readCount(); });
  (void)readCount();
}

Task<void> RemoveAllButton::readCount() {
  QPointer<RemoveAllButton> self(this);
  auto ids = co_await context_.services.virtualDisplays.getVirtualDisplayIds();
  if (!self) co_return;
  if (!ids) {
    logError(ids.error());
    co_return;
  }
  count_ = static_cast<int>(ids->size());
  setText(count_ < 1 ? QString("Remove All") : QString("Remove All (%1)").arg(count_));
}

// --- MonitorItems ----------------------------------------------------------------------------------

MonitorTile::MonitorTile(ScreenContext& context, RenderingWindow desktop, QWidget* parent)
    : QFrame(parent), context_(context), desktop_(std::move(desktop)) {
  setObjectName("monitorTile");
  auto* column = new QVBoxLayout(this);
  auto* header = new QHBoxLayout();
  switch_ = new QCheckBox(this);
  switch_->setObjectName("enabledSwitch");
  switch_->setChecked(desktop_.properties.enabled);
  header->addWidget(switch_);
  auto* texts = new QVBoxLayout();
  auto* name = boldLabel(toQ(desktop_.friendlyName), this, 11);
  name->setObjectName("desktopName");
  texts->addWidget(name);
  detail_ = new QLabel(detailText(), this);
  detail_->setObjectName("desktopDetail");
  texts->addWidget(detail_);
  header->addLayout(texts, 1);
  clone_ = new QToolButton(this);
  clone_->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
  clone_->setToolTip("Clone Monitor");
  header->addWidget(clone_);
  remove_ = new QToolButton(this);
  remove_->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  remove_->setToolTip("Remove Monitor");
  header->addWidget(remove_);
  expand_ = new QToolButton(this);
  expand_->setArrowType(Qt::DownArrow);
  expand_->setCheckable(true);
  expand_->setToolTip("Rendering settings");
  header->addWidget(expand_);
  column->addLayout(header);

  expanded_ = new QWidget(this);
  auto* expandedColumn = new QVBoxLayout(expanded_);
  auto* boxes = new QHBoxLayout();
  auto* resolutionColumn = new QVBoxLayout();
  resolutionColumn->addWidget(new QLabel("ZiVivaz: Resolution", expanded_));
  resolution_ = new QComboBox(expanded_);
  resolution_->setObjectName("renderResolution");
  for (auto r : allResolutions()) resolution_->addItem(resolutionText(r));
  resolution_->setCurrentText(resolutionText(desktop_.properties.captureResolution));
  resolutionColumn->addWidget(resolution_);
  boxes->addLayout(resolutionColumn);
  auto* fpsColumn = new QVBoxLayout();
  fpsColumn->addWidget(new QLabel("FPS", expanded_));
  fps_ = new QComboBox(expanded_);
  fps_->setObjectName("renderFps");
  for (auto f : allFps()) fps_->addItem(fpsText(f));
  fps_->setCurrentText(fpsText(desktop_.properties.captureFps));
  fpsColumn->addWidget(fps_);
  boxes->addLayout(fpsColumn);
  expandedColumn->addLayout(boxes);
  expandedColumn->addWidget(
      new QLabel("Note: This is the resolution of ZiVivaz renderer, not the actual resolution of the monitor", expanded_));
  expanded_->setVisible(false);
  column->addWidget(expanded_);

  connect(expand_, &QToolButton::toggled, this, [this](bool open) {
    expanded_->setVisible(open);
    expand_->setArrowType(open ? Qt::UpArrow : Qt::DownArrow);
  });
  ScreenContext* ctx = &context_;
  connect(switch_, &QCheckBox::toggled, this, [ctx, w = desktop_](bool on) {
    (void)MonitorItems::_updateProperty(*ctx, w, on, std::nullopt, std::nullopt);
  });
  connect(resolution_, &QComboBox::activated, this, [ctx, w = desktop_](int index) {
    if (index < 0 || index >= static_cast<int>(allResolutions().size())) return;
    (void)MonitorItems::_updateProperty(*ctx, w, std::nullopt, std::nullopt,
                                        allResolutions()[static_cast<std::size_t>(index)]);
  });
  connect(fps_, &QComboBox::activated, this, [ctx, w = desktop_](int index) {
    if (index < 0 || index >= static_cast<int>(allFps().size())) return;
    (void)MonitorItems::_updateProperty(*ctx, w, std::nullopt, allFps()[static_cast<std::size_t>(index)], std::nullopt);
  });
  connect(clone_, &QToolButton::clicked, this, [ctx, w = desktop_] { (void)MonitorItems::_copyMonitor(*ctx, w); });
  connect(remove_, &QToolButton::clicked, this, [ctx, w = desktop_] { (void)MonitorItems::_removeMonitor(*ctx, w); });
}

QString MonitorTile::detailText() const {
  return QString::fromUtf8("%1x%2 @%3Hz ( Rendering: %4 @%5Hz ) \u270E")
      .arg(desktop_.width)
      .arg(desktop_.height)
      .arg(shortestDecimal(refreshRateOf(desktop_)), resolutionText(desktop_.properties.captureResolution),
           fpsText(desktop_.properties.captureFps));
}

MonitorItems::MonitorItems(ScreenContext& context, const std::vector<RenderingWindow>& desktops, QWidget* parent)
    : QWidget(parent) {
  setObjectName("MonitorItems");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  for (const auto& d : desktops) column->addWidget(new MonitorTile(context, d, this));
}

QList<MonitorTile*> MonitorItems::tiles() const { return findChildren<MonitorTile*>(); }

Task<void> MonitorItems::_updateProperty(ScreenContext& context, RenderingWindow desktop, std::optional<bool> enabled,
                                         std::optional<Fps> fps, std::optional<Resolution> resolution) {
  RenderingWindow copy = desktop;
  if (enabled) copy.properties.enabled = *enabled;
  if (fps) copy.properties.captureFps = *fps;
  if (resolution) copy.properties.captureResolution = *resolution;
  context.services.bridge.updateRenderingWindow(copy);
  ServerMessage message = copy.properties.enabled ? ServerMessage(sm::Activate{copy}) : ServerMessage(sm::Deactivate{copy});
  co_await context.services.ziVivaz.sendMessageToZiVivaz(message);
}

Task<void> MonitorItems::_copyMonitor(ScreenContext& context, RenderingWindow desktop) {
  logInfo("Copying Monitor");
  auto indicator = context.ui().showProgressIndicator();
  auto& displays = context.services.virtualDisplays;
  const QString name = displays.generateUniqueNameForVirtualDisplay(toQ(desktop.friendlyName));
  auto added = co_await displays.addVirtualDisplay(VirtualDisplayService::toVirtualDisplayConfig(desktop, name));
  if (indicator && *indicator) (*indicator)->close();
  if (!added) {
    logError("Error copying monitor: " + added.error().text());
    co_await context.ui().presentError("Failed to copy monitor, try again: " + added.error().text());
  }
}

Task<void> MonitorItems::_removeMonitor(ScreenContext& context, RenderingWindow desktop) {
  co_await context.services.bridge.removeRenderingWindow(desktop);
}

// --- SavedSetups ------------------------------------------------------------------------------------

SavedSetups::SavedSetups(ScreenContext& context, std::function<void(const SavedSetup&)> onSelected, QWidget* parent)
    : QWidget(parent), context_(context), onSelected_(std::move(onSelected)) {
  setObjectName("SavedSetups");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  body_ = new RebuildSlot();
  layout->addWidget(new AppContainer(body_, context_.appVersion(), this));
  rebuild();
  (void)refresh();
}

Task<void> SavedSetups::refresh() {
  QPointer<SavedSetups> self(this);
  if (!manager_) {
    auto loaded = co_await bridge::ZiVivazDisplaySetupManager::load();
    if (!self) co_return;
    if (!loaded) {
      logError("Failed to load the saved display setups: " + loaded.error().text());
      co_return;
    }
    manager_ = std::move(*loaded);
  }
  auto manager = *manager_;
  auto all = co_await manager.getAllSetups();
  if (!self) co_return;
  std::vector<SavedSetup> setups;
  if (all) {
    for (const auto& entry : *all) {
      auto windows = co_await manager.getRenderingWindows(entry.first);
      if (!self) co_return;
      setups.emplace_back(toQ(entry.first), windows ? *windows : std::vector<RenderingWindow>{});
    }
  } else {
    logError("Failed to read the saved display setups: " + all.error().text());
  }
  setups_ = std::move(setups);
  rebuild();
}

void SavedSetups::rebuild() {
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  if (!manager_) {
    column->addWidget(makeSpinner(content), 0, Qt::AlignCenter);
  } else if (setups_.empty()) {
    auto* text = new QLabel("No saved setups, save a setup from ZiVivaz menu to see them here", content);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text, 0, Qt::AlignCenter);
  } else {
    for (const auto& setup : setups_) {
      auto* card = new TapFrame([this, setup] { this->select(setup); }, content);
      card->setObjectName("savedSetupCard");
      card->setProperty("setupName", setup.first);
      auto* row = new QHBoxLayout(card);
      auto* texts = new QVBoxLayout();
      texts->addWidget(boldLabel(QString("%1 (%2 monitors)").arg(setup.first).arg(setup.second.size()), card, 11));
      QStringList lines;
      for (const auto& w : setup.second) lines << QString("- %1 - %2x%3").arg(w.id).arg(w.width).arg(w.height);
      texts->addWidget(new QLabel(lines.join("\n"), card));
      row->addLayout(texts, 1);
      auto* remove = new QToolButton(card);
      remove->setObjectName("deleteSetup");
      remove->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
      remove->setToolTip("Delete");
      remove->setStyleSheet(QString("color: %1;").arg(AppColors::errorText().name()));
      connect(remove, &QToolButton::clicked, this, [this, name = setup.first] { (void)this->remove(name); });
      row->addWidget(remove);
      column->addWidget(card);
    }
  }
  column->addStretch(1);
  body_->set(content);
}

QList<QFrame*> SavedSetups::cards() const {
  QList<QFrame*> out;
  for (auto* f : findChildren<QFrame*>("savedSetupCard")) out << f;
  return out;
}

void SavedSetups::select(const SavedSetup& setup) {
  if (onSelected_) onSelected_(setup);
}

Task<void> SavedSetups::remove(QString name) {
  if (!manager_) co_return;
  QPointer<SavedSetups> self(this);
  auto manager = *manager_;
  auto removed = co_await manager.removeSetup(toStd(name));
  if (!removed) logError("Failed to remove the display setup " + name + ": " + removed.error().text());
  if (!self) co_return;
  co_await refresh();
}

// --- DisplaySetupSelector ------------------------------------------------------------------------------

DisplaySetupSelector::DisplaySetupSelector(ScreenContext& context,
                                           std::function<void(std::optional<SavedSetup>)> onChanged, QWidget* parent)
    : TapFrame(
          [this] {
            if (!setup_) openSavedSetups();
          },
          parent),
      context_(context),
      onChanged_(std::move(onChanged)) {
  setObjectName("DisplaySetupSelector");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  body_ = new RebuildSlot(this);
  layout->addWidget(body_);
  rebuild();
}

void DisplaySetupSelector::rebuild() {
  auto* card = rectangleCard(nullptr);
  auto* row = new QHBoxLayout(card);
  row->addWidget(iconLabel(QStyle::SP_DriveFDIcon, card));
  auto* texts = new QVBoxLayout();
  clear_ = nullptr;
  if (!setup_) {
    texts->addWidget(boldLabel("No display setup", card, 11));
    texts->addWidget(new QLabel("Select a saved display setup", card));
    row->addLayout(texts, 1);
    auto* arrow = new QToolButton(card);
    arrow->setArrowType(Qt::RightArrow);
    arrow->setToolTip("Select a saved display setup");
    connect(arrow, &QToolButton::clicked, this, [this] { openSavedSetups(); });
    row->addWidget(arrow);
  } else {
    texts->addWidget(boldLabel("Display Setup: " + setup_->first, card, 11));
    texts->addWidget(new QLabel(QString("Desktops: %1").arg(setup_->second.size()), card));
    row->addLayout(texts, 1);
    clear_ = new QToolButton(card);
    clear_->setObjectName("clearSetup");
    clear_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    clear_->setToolTip("Clear display setup");
    clear_->setStyleSheet(QString("color: %1;").arg(AppColors::errorText().name()));
    connect(clear_, &QToolButton::clicked, this, [this] { selectSetup(std::nullopt); });
    row->addWidget(clear_);
  }
  body_->set(card);
}

void DisplaySetupSelector::openSavedSetups() {
  auto* navigator = Navigator::of(this);
  if (!navigator) return;
  QPointer<DisplaySetupSelector> self(this);
  auto page = std::make_shared<QPointer<QWidget>>();
  auto* saved = new SavedSetups(context_, [self, page](const SavedSetup& setup) {
    if (self) self->selectSetup(setup);
    if (*page)
      if (auto* n = Navigator::of(*page)) n->remove(*page);
  });
  *page = saved;
  (void)navigator->push(saved);
}

void DisplaySetupSelector::selectSetup(std::optional<SavedSetup> setup) {
  setup_ = std::move(setup);
  rebuild();
  if (onChanged_) onChanged_(setup_);
}

// --- DisplayAdvancedSetup ------------------------------------------------------------------------------

DisplayAdvancedSetup::DisplayAdvancedSetup(ScreenContext& context, std::vector<RenderingWindow> desktops,
                                           std::function<void()> switchToBasic, ArDevice device,
                                           WorkspaceOptions options, QWidget* parent)
    : QWidget(parent), context_(context), desktops_(std::move(desktops)), device_(std::move(device)) {
  setObjectName("DisplayAdvancedSetup");
  auto& storage = context_.services.storage;
  auto* column = new QVBoxLayout(this);

  auto* header = new QHBoxLayout();
  auto* title = new QPushButton(style()->standardIcon(QStyle::SP_ComputerIcon), "Desktops", this);
  title->setObjectName("desktopsTitle");
  title->setFlat(true);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  connect(title, &QPushButton::clicked, this, [this] { (void)context_.services.bridge.refreshAvailableMonitors(); });
  header->addWidget(title);
  header->addStretch(1);
  basic_ = iconTextButton(QStyle::SP_FileDialogListView, "Basic", this);
  connect(basic_, &QPushButton::clicked, this, [switchToBasic] {
    if (switchToBasic) switchToBasic();
  });
  header->addWidget(basic_);
  basicTooltip_ = new CustomTooltipController([&storage](const QString& id) { return storage.canShowTooltip(id); },
                                              "basic_button",
                                              [&storage](const QString& id, bool v) { storage.setCanShowTooltip(id, v); });
  basicTooltip_->setParent(this);
  QPointer<DisplayAdvancedSetup> self(this);
  launch_ = new ConnectZiVivazButton(
      context_, [self]() -> Task<void> { return self ? self->connectZiVivaz() : Task<void>::ready(); },
      [self] {
        showNextTooltip(self.data(),
                        [self] { self->basicTooltip_->showTooltip(self->basic_, "Click to switch to basic setup"); });
      },
      std::nullopt, false, this);
  header->addWidget(launch_);
  column->addLayout(header);

  addWorkspaceControls(options, this, column);

  selector_ = new DisplaySetupSelector(
      context_, [this](std::optional<SavedSetup> setup) { setup_ = std::move(setup); }, this);
  column->addWidget(selector_);
  column->addWidget(divider(this));
  list_ = new RebuildSlot(this);
  column->addWidget(list_);
  column->addStretch(1);
  rebuildList();
}

void DisplayAdvancedSetup::setDesktops(std::vector<RenderingWindow> desktops) {
  desktops_ = std::move(desktops);
  rebuildList();
}

void DisplayAdvancedSetup::rebuildList() {
  if (!desktops_.empty()) {
    list_->set(new MonitorItems(context_, desktops_));
    return;
  }
  auto* empty = new QWidget();
  auto* column = new QVBoxLayout(empty);
  column->addWidget(new QLabel("Please add a Virtual display or pick a target", empty));
  if (Capabilities::canAddVirtualDisplays) {
    auto* add = new QPushButton("Add Your First Desktop", empty);
    connect(add, &QPushButton::clicked, this, [this] { addMonitor(); });
    column->addWidget(add);
  }
  auto* pick = new QPushButton("Pick a Target", empty);
  connect(pick, &QPushButton::clicked, this, [this] { (void)pickTarget(); });
  column->addWidget(pick);
  list_->set(empty);
}

MonitorItems* DisplayAdvancedSetup::monitorItems() const { return qobject_cast<MonitorItems*>(list_->content()); }

void DisplayAdvancedSetup::addMonitor() { context_.services.virtualDisplays.startAddVirtualDisplayFlow(); }

Task<void> DisplayAdvancedSetup::pickTarget() {
  auto picked = co_await context_.services.bridge.pickTarget();
  if (!picked) logError(picked.error());
}

Task<void> DisplayAdvancedSetup::connectZiVivaz() {
  if (setup_) return context_.services.ziVivaz.startWithDisplayCount(*setup_);
  return context_.services.ziVivaz.startFreeSetupZiVivaz(AppFeatures::ziVivazAdvanced);
}

}  // namespace kx::app
