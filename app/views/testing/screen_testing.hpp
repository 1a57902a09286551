#pragma once
// What the screens' tests share: fakes of the facilities a ScreenContext
// holds beyond the services, and ScreenHarness, which starts the services
// on the native library (see Harness) and shows pages in a root navigator
// of its own.

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include "app_test_support.hpp"
#include "app_ui/navigator.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app::test {

class FakePermissionChecks final : public PermissionChecks {
 public:
  Task<Result<bool>> hasAccessibilityPermission() override { return answer(accessibility, "accessibility"); }
  Task<Result<bool>> requestAccessibilityPermission() override {
    ++accessibilityRequests;
    accessibility = accessibilityAfterRequest;
    return answer(accessibility, "accessibility");
  }
  Task<Result<bool>> haveScreenRecordingPermission() override { return answer(screenRecording, "screenRecording"); }
  Task<Result<bool>> checkDriverInstalled() override { return answer(driver, "driver"); }
  bool usbRulesInstalled() override { return udevRules; }

  /// While set, the check of that name waits until release() is called.
  void hold(const QString& name) { held_ = name; }
  void release();
  /// Checks asked so far, by name.
  QStringList asked;

  bool accessibility = true, accessibilityAfterRequest = true, screenRecording = true, driver = true, udevRules = true;
  /// A check of this name fails with an error.
  QString failing;
  int accessibilityRequests = 0;

 private:
  Task<Result<bool>> answer(bool value, const QString& name);
  QString held_;
  std::vector<std::pair<Completer<Result<bool>>, bool>> waiting_;
};

class RecordingDesktopLinks final : public DesktopLinks {
 public:
  bool openUrl(const QUrl& url) override {
    urls.push_back(url);
    return true;
  }
  bool openFolder(const QString& folder) override {
    folders.push_back(folder);
    return openFolderAnswer;
  }
  std::vector<QUrl> urls;
  QStringList folders;
  bool openFolderAnswer = true;
};

class FakeSaveLocationPicker final : public SaveLocationPicker {
 public:
  std::optional<QString> askSavePath(QWidget*, const QString& title, const QString& suggestedName,
                                     const QString&) override {
    asked.push_back({title, suggestedName});
    return answer;
  }
  std::vector<std::pair<QString, QString>> asked;  // title, suggested name
  std::optional<QString> answer;
};

/// A scripted device list; the JSON form is the native library's.
class FakeUsbDeviceSource final : public UsbDeviceSource {
 public:
  Task<Result<std::vector<UsbDevice>>> listUsbDevices() override;
  Task<Result<QString>> usbDevicesToJson(std::vector<UsbDevice> devices) override;
  /// The next listings: each answer is used once; the last one stays.
  std::vector<Result<std::vector<UsbDevice>>> answers{std::vector<UsbDevice>{}};
  /// While set, listings wait until release() is called.
  bool hold = false;
  void release();
  int listings = 0;

 private:
  std::vector<Completer<Result<std::vector<UsbDevice>>>> waiting_;
  Result<std::vector<UsbDevice>> next();
};

/// The services on the native library, the fakes above, and a shown root
/// navigator.
class ScreenHarness {
 public:
  explicit ScreenHarness(Navigation* navigation = nullptr);
  ~ScreenHarness();

  /// Starts the services and builds the context; false when that failed.
  /// With `ownWindow` a shown window with a root navigator of its own.
  bool start(bool ownWindow = true);

  /// Replaces the navigator's stack by `page` (no animation).
  template <class W>
  W* show(W* page) {
    navigator->go(page, false);
    return page;
  }
  QWidget* currentPage() const { return navigator->currentPage(); }
  bool settle(const std::function<bool()>& done) { return h.settle(done); }

  Harness h;
  FakePermissionChecks permissions;
  FixedNetworkInfo network;
  RecordingDesktopLinks links;
  FakeSaveLocationPicker saveLocations;
  FakeUsbDeviceSource usb;
  ScriptedRunner runner;
  int ratingPrompts = 0;
  std::unique_ptr<ScreenContext> context;
  std::unique_ptr<QWidget> window;
  Navigator* navigator = nullptr;
};

// --- finding things on screen ---------------------------------------------------------

/// The visible button labelled `text` inside `root`, or null.
QPushButton* buttonLabelled(QWidget* root, const QString& text);
/// Clicks the visible button labelled `text`; false when there is none.
bool clickButton(QWidget* root, const QString& text);
/// The texts of the visible labels inside `root`, in creation order.
QStringList visibleTexts(QWidget* root);
/// The open kDialog titled `title`, if any.
QDialog* openDialog(const QString& title);
/// The buttons of a dialog, left to right.
QStringList dialogButtons(QDialog* dialog);

}  // namespace kx::app::test
