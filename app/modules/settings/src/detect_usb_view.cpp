#include "settings/detect_usb_view.hpp"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QSaveFile>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/rebuild_slot.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app {

namespace {
const QString kDash = QString::fromUtf8("\u2014");
QString orDash(const std::string& s) { return s.empty() ? kDash : toQ(s); }
}  // namespace

QString DetectUsbView::formatId(unsigned id) { return "0x" + QString::number(id, 16).toUpper().rightJustified(4, '0'); }

// --- UsbDeviceCard ---------------------------------------------------------------------------

UsbDeviceCard::UsbDeviceCard(UsbDevice device, std::function<void(std::vector<UsbDevice>)> share, QWidget* parent)
    : QFrame(parent), device_(std::move(device)) {
  setObjectName("usbDeviceCard");
  setProperty("card", true);
  auto* column = new QVBoxLayout(this);
  auto* head = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(24, 24));
  head->addWidget(icon);
  auto* texts = new QVBoxLayout();
  auto* titleLabel = new QLabel(title(), this);
  titleLabel->setObjectName("title");
  texts->addWidget(titleLabel);
  auto* subtitleLabel = new QLabel(subtitle(), this);
  subtitleLabel->setObjectName("subtitle");
  texts->addWidget(subtitleLabel);
  head->addLayout(texts, 1);
  expand_ = new QToolButton(this);
  expand_->setObjectName("expand");
  connect(expand_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
  head->addWidget(expand_);
  share_ = new QToolButton(this);
  share_->setObjectName("share");
  share_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  share_->setToolTip("Share");
  connect(share_, &QToolButton::clicked, this, [this, share = std::move(share)] {
    if (share) share({device_});
  });
  head->addWidget(share_);
  column->addLayout(head);

  details_ = new QWidget(this);
  auto* grid = new QGridLayout(details_);
  int r = 0;
  for (const auto& [label, value] : rows()) {
    if (label == "Interfaces") {
      auto* divider = new QFrame(details_);
      divider->setProperty("divider", true);
      divider->setFrameShape(QFrame::HLine);
      grid->addWidget(divider, r++, 0, 1, 2);
      auto* heading = new QLabel(label, details_);
      QFont f = heading->font();
      f.setBold(true);
      heading->setFont(f);
      grid->addWidget(heading, r++, 0, 1, 2);
      continue;
    }
    auto* l = new QLabel(label, details_);
    l->setFixedWidth(120);
    auto* v = new QLabel(value, details_);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(l, r, 0);
    grid->addWidget(v, r, 1);
    ++r;
  }
  column->addWidget(details_);
  setExpanded(false);
}

QString UsbDeviceCard::title() const { return device_.product.empty() ? "Unknown device" : toQ(device_.product); }

QString UsbDeviceCard::subtitle() const {
  return DetectUsbView::formatId(device_.vendorId) + ":" + DetectUsbView::formatId(device_.productId) +
         QString::fromUtf8(" \u00B7 ") + orDash(device_.manufacturer);
}

std::vector<std::pair<QString, QString>> UsbDeviceCard::rows() const {
  std::vector<std::pair<QString, QString>> out{
      {"Vendor ID", DetectUsbView::formatId(device_.vendorId)},
      {"Product ID", DetectUsbView::formatId(device_.productId)},
      {"Product", title()},
      {"Manufacturer", orDash(device_.manufacturer)},
      {"Serial number", orDash(device_.serialNumber)},
  };
  if (!device_.interfaces.empty()) {
    out.emplace_back("Interfaces", QString());
    for (const auto& i : device_.interfaces)
      out.emplace_back("Interface " + QString::number(i.interfaceNumber), orDash(i.interfaceName));
  }
  return out;
}

void UsbDeviceCard::setExpanded(bool expanded) {
  expanded_ = expanded;
  details_->setVisible(expanded);
  expand_->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
}

void UsbDeviceCard::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && event->position().y() < details_->y()) setExpanded(!expanded_);
}

// --- DetectUsbView -----------------------------------------------------------------------------

DetectUsbView::DetectUsbView(ScreenContext& context, QWidget* parent)
    : ScaffoldPage("USB Devices", new QScrollArea(), parent), context_(context) {
  setObjectName("DetectUsbView");
  auto* scroll = static_cast<QScrollArea*>(body());
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  shareAll_ = new QToolButton(this);
  shareAll_->setObjectName("shareAll");
  shareAll_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  shareAll_->setToolTip("Share");
  connect(shareAll_, &QToolButton::clicked, this, [this] { (void)shareJson(devices_); });
  addAction(shareAll_);
  refresh_ = new QToolButton(this);
  refresh_->setObjectName("refresh");
  refresh_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  refresh_->setToolTip("Refresh");
  connect(refresh_, &QToolButton::clicked, this, [this] { (void)loadUsbDevices(); });
  addAction(refresh_);
  rebuild();
  // From the event loop, once the screen is on the navigator.
  QMetaObject::invokeMethod(this, [this] { (void)loadUsbDevices(); }, Qt::QueuedConnection);
}

QList<UsbDeviceCard*> DetectUsbView::cards() const { return findChildren<UsbDeviceCard*>(); }

QString DetectUsbView::bodyText() const {
  auto* text = findChild<QLabel*>("bodyText");
  return text ? text->text() : QString();
}

void DetectUsbView::rebuild() {
  auto* scroll = static_cast<QScrollArea*>(body());
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 12, 24, 24);
  if (loading_) {
    column->addStretch(1);
    column->addWidget(makeSpinner(content, 120), 0, Qt::AlignCenter);
    column->addStretch(1);
  } else if (devices_.empty()) {
    auto* text = new QLabel("No USB devices found", content);
    text->setObjectName("bodyText");
    column->addStretch(1);
    column->addWidget(text, 0, Qt::AlignCenter);
    column->addStretch(1);
  } else {
    QPointer<DetectUsbView> self(this);
    for (const auto& d : devices_)
      column->addWidget(new UsbDeviceCard(d, [self](std::vector<UsbDevice> one) {
        if (self) (void)self->shareJson(std::move(one));
      }, content));
    column->addStretch(1);
  }
  delete scroll->takeWidget();
  scroll->setWidget(content);
  content->show();
  refresh_->setEnabled(!loading_);
}

Task<void> DetectUsbView::loadUsbDevices() {
  if (listing_) co_return;
  QPointer<DetectUsbView> self(this);
  listing_ = true;
  loading_ = true;
  rebuild();
  auto listed = co_await context_.usb.listUsbDevices();
  if (!self || !isMounted(self)) co_return;
  listing_ = false;
  loading_ = false;
  if (listed) {
    devices_ = std::move(*listed);
    rebuild();
    co_return;
  }
  rebuild();
  const QString error = listed.error().text();
  qDebug().noquote() << "Failed to list USB devices:" << error << "\n" << LoggerService::captureStack().join("\n");
  context_.ui().presentBottomSheet("Failed to list USB devices: " + error, std::chrono::seconds(4));
}

Task<void> DetectUsbView::shareJson(std::vector<UsbDevice> devices) {
  QPointer<DetectUsbView> self(this);
  auto text = co_await context_.usb.usbDevicesToJson(devices);
  if (!text) {
    logError("Failed to convert USB devices to JSON: " + text.error().text());
    co_return;
  }
  auto parsed = json::from_str<json::Value>(toStd(*text));
  if (!parsed) {
    logError("Failed to read the USB devices' JSON: " + toQ(parsed.error().to_string()));
    co_return;
  }
  QByteArray bytes = QByteArray::fromStdString(json::to_string_pretty(*parsed));
  if (!self) co_return;
  auto path = context_.saveLocations.askSavePath(this, "Save USB devices", kExportFileName, "JSON files (*.json)");
  if (!path) co_return;
  QSaveFile file(*path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    QString message = "Failed to save " + *path + ": " + file.errorString();
    logError(message);
    co_await context_.ui().presentError(message);
  }
}

}  // namespace kx::app
