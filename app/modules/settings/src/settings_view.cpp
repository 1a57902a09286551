#include "settings/settings_view.hpp"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>

#include "app_common/licenses.hpp"
#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_ui/icons.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/widget_ui.hpp"
#include "settings/detect_usb_view.hpp"
#include "settings/gpu_settings_view.hpp"
#include "settings/hand_gesture_settings_view.hpp"
#include "settings/manage_hotkey.hpp"

namespace kx::app {

namespace {
QIcon standardIcon(QStyle::StandardPixmap which) { return QApplication::style()->standardIcon(which); }
}  // namespace

SettingsView::SettingsView(ScreenContext& context, QWidget* parent)
    : ScaffoldPage("Settings", new SettingsList(), parent), context_(context) {
  setObjectName("SettingsView");
  list_ = static_cast<SettingsList*>(body());
  auto& storage = context_.services.storage;

  auto* common = list_->addSection("Common");
  auto* language = common->addNavigation(standardIcon(QStyle::SP_MessageBoxQuestion), "Language", [this] {
    (void)context_.ui().presentError("More languages coming soon");
  });
  language->setValueText("English");
  common->addNavigation(standardIcon(QStyle::SP_DialogYesButton), "Manage Hotkeys",
                        [this] { push(new ManageHotkey(context_), false); });
  common->addNavigation(standardIcon(QStyle::SP_FileDialogContentsView), "Logs",
                        [this] { (void)openLogDirectory(context_.runner); });

  auto* info = list_->addSection("App Info");
  info->addNavigation(standardIcon(QStyle::SP_DialogHelpButton), "App Instructions",
                      [this] { (void)context_.links.openUrl(context_.product.gettingStarted()); });
  info->addNavigation(standardIcon(QStyle::SP_FileDialogListView), "Features",
                      [this] { (void)context_.links.openUrl(context_.product.docsPage("/docs/category/features-1")); });
  info->addNavigation(standardIcon(QStyle::SP_DirHomeIcon), "Contact Us",
                      [this] { (void)context_.links.openUrl(context_.product.websiteUrl()); });
  info->addNavigation(standardIcon(QStyle::SP_DialogApplyButton), "Support Us",
                      [this] { (void)context_.links.openUrl(context_.product.donationUrl()); });
  info->addNavigation(standardIcon(QStyle::SP_BrowserReload), "Check Update",
                      [this] { (void)context_.services.updates.checkForUpdates(false); });
  info->addNavigation(standardIcon(QStyle::SP_FileIcon), "View License",
                      [this] { push(new LicensePage(context_), false); });

  auto* advanced = list_->addSection("Advanced");
  advanced->addNavigation(standardIcon(QStyle::SP_ComputerIcon), "GPU Backend for ZiVivaz",
                          [this] { push(new ZiVivazGpuSettingsView(context_), true); });
  advanced->addNavigation(standardIcon(QStyle::SP_DriveHDIcon), "Detect USB Devices",
                          [this] { push(new DetectUsbView(context_), false); });
  use6dof_ = advanced->addSwitch(standardIcon(QStyle::SP_ArrowUp), "Use 6Dof on supported devices", storage.use6dof(),
                                 [this](bool on) {
                                   context_.services.storage.setUse6dof(on);
                                   rebuild();
                                 });
  passthrough_ = advanced->addSwitch(standardIcon(QStyle::SP_DesktopIcon), "Use passthrough mode on supported devices",
                                     storage.usePassthroughMode(), [this](bool on) {
                                       context_.services.storage.setUsePassthroughMode(on);
                                       rebuild();
                                     });
  advanced->addNavigation(standardIcon(QStyle::SP_DialogOkButton), "Hand Gestures",
                          [this] { push(new HandGestureSettingsView(context_), true); });
  remote_ = advanced->addSwitch(standardIcon(QStyle::SP_DriveNetIcon), "Use Remote Device",
                                storage.shouldUseRemoteDevice(), [this](bool on) {
                                  context_.services.storage.setShouldUseRemoteDevice(on);
                                  rebuild();
                                });
  donation_ = advanced->addSwitch(standardIcon(QStyle::SP_MessageBoxInformation), "Don't show donation dialog",
                                  !storage.showDonationDialog(), [this](bool on) {
                                    context_.services.storage.setShowDonationDialog(!on);
                                    rebuild();
                                  });
  advanced->addPlain("Reset ZiVivaz Settings", [this] { showResetDialog(); });
}

void SettingsView::rebuild() {
  ++rebuilds_;
  auto& storage = context_.services.storage;
  use6dof_->setChecked(storage.use6dof());
  passthrough_->setChecked(storage.usePassthroughMode());
  remote_->setChecked(storage.shouldUseRemoteDevice());
  donation_->setChecked(!storage.showDonationDialog());
}

void SettingsView::push(QWidget* page, bool rebuildWhenClosed) {
  auto* navigator = Navigator::of(this);
  if (!navigator) {
    delete page;
    return;
  }
  auto closed = navigator->push(page);
  if (!rebuildWhenClosed) return;
  QPointer<SettingsView> self(this);
  closed.then([self](Navigator::Outcome) {
    if (self) self->rebuild();
  });
}

void SettingsView::showResetDialog() {
  QPointer<SettingsView> self(this);
  (void)kDialog(
      "Are you sure you want to reset ZiVivaz settings?", this,
      [self](QDialog& d) {
        d.accept();
        if (self) (void)self->resetZiVivazSettings();
      },
      "Reset ZiVivaz Settings",
      {DialogButton{"Manage",
                    [self](QDialog& d) {
                      d.accept();
                      if (self) (void)self->openZiVivazStorageDirectory();
                    }}},
      "Cancel", "Reset");
}

bool SettingsView::isResetByReset(const QFileInfo& entry) {
  // The name decides, not the folders above it; folders themselves (and
  // links to them) always stay.
  const QString name = entry.fileName();
  if (name.contains("calibration")) return false;
  return name.contains("json") && !entry.isDir();
}

Task<void> SettingsView::resetZiVivazSettings() {
  auto folder = co_await bridge::baseStorageDirectory();
  if (!folder) {
    logError("Error resetting ZiVivaz settings: " + folder.error().text());
    co_return;
  }
  const QString path = toQ(*folder);
  qDebug().noquote() << "Storage Directory:" << path;
  const auto entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::NoSort);
  qDebug().noquote() << "Files:" << entries.size();
  for (const auto& entry : entries) {
    if (!isResetByReset(entry)) continue;
    qDebug().noquote() << "File:" << entry.filePath();
    if (!QFile::remove(entry.filePath())) {
      logError("Error resetting ZiVivaz settings: cannot delete " + entry.filePath());
      co_return;
    }
  }
  qDebug().noquote() << "Files deleted";
}

Task<void> SettingsView::openZiVivazStorageDirectory() {
  QPointer<SettingsView> self(this);
  auto folder = co_await bridge::baseStorageDirectory();
  if (!self) co_return;
  QString error;
  if (!folder) {
    error = folder.error().text();
  } else {
    qDebug().noquote() << "Storage Directory:" << toQ(*folder);
    if (!context_.links.openFolder(toQ(*folder))) error = "no file manager could open " + toQ(*folder);
  }
  if (error.isEmpty()) co_return;
  QString message = "Error opening ZiVivaz storage directory: " + error;
  co_await context_.ui().presentError(message);
}

// --- SettingsButton ----------------------------------------------------------------------

SettingsButton::SettingsButton(ScreenContext& context, QWidget* parent) : QToolButton(parent) {
  setObjectName("settingsButton");
  setIcon(settingsIcon());
  setToolTip("Settings");
  connect(this, &QToolButton::clicked, this, [this, &context] {
    if (auto* navigator = Navigator::of(this)) (void)navigator->push(new SettingsView(context));
  });
}

// --- LicensePage ---------------------------------------------------------------------------

namespace {
QWidget* licenseBody(ScreenContext& context) {
  const QString version = context.appVersion();
  auto* body = new QWidget();
  body->setObjectName("licenseBody");
  // The licence page's own look: light, with black text.
  body->setStyleSheet(
      "QWidget#licenseBody { background: #FAF5FF; } QWidget#licenseBody QWidget { color: black; }"
      " QListWidget, QPlainTextEdit { background: #E9D5FF; border: none; border-radius: 8px; }"
      " QListWidget::item:selected { background: #6D28D9; color: white; }");
  auto* column = new QVBoxLayout(body);
  auto* icon = new QLabel(body);
  icon->setPixmap(productIcon().pixmap(50, 50));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  auto* name = new QLabel("KelmoXR", body);
  name->setAlignment(Qt::AlignCenter);
  QFont f = name->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.5);
  name->setFont(f);
  column->addWidget(name);
  auto* versionLabel = new QLabel("v" + version, body);
  versionLabel->setAlignment(Qt::AlignCenter);
  column->addWidget(versionLabel);
  auto* legal = new QLabel(QString::fromUtf8("\u00A9 KelmoXR. All rights reserved."), body);
  legal->setAlignment(Qt::AlignCenter);
  column->addWidget(legal);

  std::vector<LicenseEntry> notices;
  if (auto collected = LicenseRegistry::instance().collect()) {
    notices = std::move(*collected);
  } else {
    auto* error = new QLabel("The licences cannot be shown: " + collected.error().text(), body);
    error->setWordWrap(true);
    column->addWidget(error);
  }
  auto* split = new QSplitter(body);
  auto* packages = new QListWidget(split);
  auto* text = new QPlainTextEdit(split);
  text->setReadOnly(true);
  for (const auto& n : notices) packages->addItem(n.packages.join(", "));
  QObject::connect(packages, &QListWidget::currentRowChanged, text, [notices, text](int row) {
    if (row >= 0 && row < static_cast<int>(notices.size())) text->setPlainText(notices[static_cast<std::size_t>(row)].text);
  });
  if (!notices.empty()) packages->setCurrentRow(0);
  split->setStretchFactor(1, 1);
  column->addWidget(split, 1);
  return body;
}
}  // namespace

LicensePage::LicensePage(ScreenContext& context, QWidget* parent)
    : ScaffoldPage("Licenses", licenseBody(context), parent) {
  setObjectName("LicensePage");
}

}  // namespace kx::app
