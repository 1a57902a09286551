#pragma once
// DetectUsbView: every USB device the native services library sees, as an
// expandable card each, and the list (or one device) saved as the JSON file
// "kelmoxr_usb_devices.json" (the Linux form of sharing it).
//
// Thread: the GUI thread only.

#include <QFrame>
#include <QLabel>
#include <QToolButton>

#include <functional>
#include <vector>

#include "app_common/task.hpp"
#include "app_ui/settings_list.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app {

class UsbDeviceCard : public QFrame {
  Q_OBJECT
 public:
  UsbDeviceCard(UsbDevice device, std::function<void(std::vector<UsbDevice>)> share, QWidget* parent = nullptr);

  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded);
  QString title() const;
  QString subtitle() const;
  /// The label and value rows of the expanded part, in order ("Interfaces"
  /// as a heading row with an empty value).
  std::vector<std::pair<QString, QString>> rows() const;
  QToolButton* shareButton() const { return share_; }
  QToolButton* expandButton() const { return expand_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  UsbDevice device_;
  bool expanded_ = false;
  QToolButton* share_;
  QToolButton* expand_;
  QWidget* details_;
};

class DetectUsbView : public ScaffoldPage {
  Q_OBJECT
 public:
  static constexpr const char* kExportFileName = "kelmoxr_usb_devices.json";

  explicit DetectUsbView(ScreenContext& context, QWidget* parent = nullptr);

  Task<void> loadUsbDevices();
  /// Asks where to save the devices and writes them there as indented JSON.
  Task<void> shareJson(std::vector<UsbDevice> devices);
  /// "0x" and at least four upper-case hex digits.
  static QString formatId(unsigned id);

  bool loading() const { return loading_; }
  const std::vector<UsbDevice>& devices() const { return devices_; }
  QList<UsbDeviceCard*> cards() const;
  QToolButton* refreshAction() const { return refresh_; }
  QToolButton* shareAction() const { return shareAll_; }
  /// The centred text of the body ("No USB devices found"), when shown.
  QString bodyText() const;

 private:
  void rebuild();

  ScreenContext& context_;
  std::vector<UsbDevice> devices_;
  bool loading_ = true;
  bool listing_ = false;
  QToolButton* refresh_;
  QToolButton* shareAll_;
};

}  // namespace kx::app
