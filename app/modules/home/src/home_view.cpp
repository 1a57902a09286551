#include "home/home_view.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_ui/app_container.hpp"
#include "app_ui/icons.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/rebuild_slot.hpp"
#include "app_ui/widget_ui.hpp"
#include "app_views/usb_rules.hpp"
#include "home/dashboard.hpp"
#include "settings/detect_usb_view.hpp"
#include "settings/settings_view.hpp"

namespace kx::app {

namespace {
QLabel* largeProductIcon(QWidget* parent) {
  auto* icon = new QLabel(parent);
  icon->setPixmap(productIcon().pixmap(60, 60));
  icon->setAlignment(Qt::AlignCenter);
  return icon;
}

QLabel* centred(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}
}  // namespace

HomeView::HomeView(ScreenContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("HomeView");
  settings_ = new SettingsButton(context_);
  body_ = new RebuildSlot();
  body_->setObjectName("homeBody");
  bottom_ = new RebuildSlot();
  bottom_->setObjectName("homeBottomBar");

  AppContainer::Options options;
  options.trailing = settings_;
  options.bottomTrailing = bottom_;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new AppContainer(body_, context_.appVersion(), options, this));

  connect(&context_.services.bridge.arDevices, &ObservableBase::changed, this, [this] { rebuildBody(); });
  rebuildBody();
  rebuildBottomBar();
  // The bottom bar follows the stored setting whenever the screen is shown
  // again (after the settings, for example).
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (auto* navigator = Navigator::of(this))
          connect(navigator, &Navigator::stackChanged, this, [this, navigator] {
            if (navigator->currentPage() == this) rebuildBottomBar();
          });
      },
      Qt::QueuedConnection);
  (void)context_.services.updates.checkForUpdates(true);
}

QString HomeView::remoteAddress() const {
  return context_.network.wifiIPv4().value_or("0.0.0.0") + ":" + QString::number(kRemotePort);
}

void HomeView::rebuildBody() {
  const auto& devices = context_.services.bridge.arDevices.get();
  body_->set(devices.empty() ? noGlassesPanel() : arDevicePicker(devices));
}

QWidget* HomeView::noGlassesPanel() {
  auto* panel = new QWidget(body_);
  panel->setObjectName("NoGlassesPanel");
  auto* column = new QVBoxLayout(panel);
  column->addWidget(largeProductIcon(panel));
  column->addWidget(centred("No glasses detected, please connect your glasses", panel));
  auto* refresh = new QPushButton("Refresh", panel);
  connect(refresh, &QPushButton::clicked, this, [this] { (void)refreshDevices(); });
  column->addWidget(refresh, 0, Qt::AlignCenter);
  // Glasses on USB need the rules; nothing else does, so they are offered
  // here rather than asked for at the start.
  if (!context_.permissions.usbRulesInstalled()) {
    auto* install = new QPushButton(kInstallUsbRulesTitle, panel);
    install->setObjectName("installUsbRules");
    connect(install, &QPushButton::clicked, this, [this] { (void)installLinuxUdevRules(context_, this); });
    column->addWidget(install, 0, Qt::AlignCenter);
    auto* why = centred(kInstallUsbRulesDescription, panel);
    why->setObjectName("installUsbRulesDescription");
    column->addWidget(why);
  }
  return panel;
}

QWidget* HomeView::arDevicePicker(const std::vector<ArDevice>& devices) {
  auto* panel = new QWidget(body_);
  panel->setObjectName("ArDevicePicker");
  auto* column = new QVBoxLayout(panel);
  column->addWidget(largeProductIcon(panel));
  column->addWidget(centred("Select a device to connect", panel));
  auto* list = new QWidget(panel);
  list->setFixedWidth(280);
  auto* buttons = new QVBoxLayout(list);
  buttons->setContentsMargins(0, 0, 0, 0);
  for (const auto& device : devices) {
    auto* button = new QPushButton(style()->standardIcon(QStyle::SP_DriveHDIcon), toQ(device.name), list);
    button->setObjectName("deviceButton");
    connect(button, &QPushButton::clicked, this, [this, device] { connectDevice(device); });
    buttons->addWidget(button);
  }
  column->addWidget(list, 0, Qt::AlignHCenter);
  return panel;
}

void HomeView::rebuildBottomBar() {
  auto* bar = new QWidget();
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  QPushButton* first = nullptr;
  if (context_.services.storage.shouldUseRemoteDevice()) {
    first = new QPushButton("Use With Remote", bar);
    connect(first, &QPushButton::clicked, this, [this] { (void)connectRemoteDevice(); });
  } else {
    first = new QPushButton("Try Without Glasses", bar);
    connect(first, &QPushButton::clicked, this, [this] { (void)tryWithoutGlasses(); });
  }
  auto* more = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogListView), "More", bar);
  connect(more, &QPushButton::clicked, this, [this] {
    if (auto* navigator = Navigator::of(this)) (void)navigator->push(new MoreDashboard(context_));
  });
  row->addWidget(first);
  row->addWidget(more);
  bottom_->set(bar);
}

QList<QPushButton*> HomeView::deviceButtons() const {
  QList<QPushButton*> out;
  for (auto* b : body_->findChildren<QPushButton*>("deviceButton"))
    if (b->isVisibleTo(body_)) out.push_back(b);
  return out;
}

void HomeView::connectDevice(const ArDevice& device) {
  context_.services.analytics.logArDevice(device);
  context_.services.bridge.selectedDevice.set(device);
  Navigator* navigator = Navigator::of(this);
  if (!navigator || !navigator->contains(this)) navigator = AppRouter::context();
  AppRouter::go(
      navigator, [this, device] { return new Dashboard(context_, device); }, true);
}

Task<void> HomeView::refreshDevices() {
  QPointer<HomeView> self(this);
  auto devices = co_await context_.services.bridge.refreshArDevices();
  if (!devices) {
    logError(devices.error());
    co_return;
  }
  if (!isMounted(self) || !devices->empty()) co_return;
  (void)kDialog(
      "Please connect your glasses", this,
      [self](QDialog& d) {
        d.accept();
        if (!self) return;
        if (auto* navigator = Navigator::of(self)) (void)navigator->push(new DetectUsbView(self->context_));
      },
      "No glasses detected", {}, "Close", "USB Devices");
}

Task<void> HomeView::tryWithoutGlasses() {
  QPointer<HomeView> self(this);
  auto device = co_await context_.services.bridge.loadVirtualGlasses();
  if (!device) {
    logError(device.error());
    co_return;
  }
  if (!self) co_return;
  connectDevice(*device);
}

Task<void> HomeView::connectRemoteDevice() {
  QPointer<HomeView> self(this);
  const QString address = remoteAddress();
  logDebug("Remote device address: " + address);
  auto device = co_await context_.services.bridge.loadRemoteDevice(address);
  if (!device) {
    logError(device.error());
    co_return;
  }
  if (!isMounted(self)) co_return;
  ArDevice remote = *device;
  (void)kDialog(
      "Use the following address to connect glasses remotely to the app: " + address +
          "\nDisable Remote device from settings if not needed",
      this,
      [self, remote](QDialog& d) {
        d.accept();
        if (self) self->connectDevice(remote);
      },
      "Remote Device", {}, "Disable Remote Device", "Ok",
      [self](QDialog& d) {
        if (self) self->context_.services.storage.setShouldUseRemoteDevice(false);
        d.accept();
      });
}

}  // namespace kx::app
