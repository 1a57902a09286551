#include "splash/splash_view.hpp"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_common/logger.hpp"
#include "app_ui/app_container.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/update_view.hpp"
#include "app_ui/widget_ui.hpp"
#include "home/home_view.hpp"
#include "splash/app_info_view.hpp"

namespace kx::app {

using namespace std::chrono_literals;

SplashView::SplashView(ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), lastState_(QGuiApplication::applicationState()) {
  setObjectName("SplashView");
  body_ = new RebuildSlot();
  body_->setObjectName("splashBody");

  auto* bottom = new QWidget();
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(0, 0, 0, 0);
  auto* refresh = new QPushButton("Refresh", bottom);
  connect(refresh, &QPushButton::clicked, this, [this] {
    (void)context_.ui().presentSuccess("Refreshed permission status");
    (void)checkPermissions();
  });
  row->addWidget(refresh);
  row->addWidget(new CheckUpdateButton(context_.services.updates, bottom));

  AppContainer::Options options;
  options.bottomTrailing = bottom;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new AppContainer(body_, context_.appVersion(), options, this));
  rebuild();

  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &SplashView::onApplicationStateChanged);
  // From the event loop, once the screen is on the navigator.
  QMetaObject::invokeMethod(this, [this] { (void)checkPermissions(); }, Qt::QueuedConnection);
}

void SplashView::onApplicationStateChanged(Qt::ApplicationState state) {
  bool resumed = state == Qt::ApplicationActive && lastState_ != Qt::ApplicationActive;
  lastState_ = state;
  if (resumed) (void)checkPermissions();
}

// Nothing here needs USB access (the virtual and remote devices do not), so
// the rules never hold the gate; the home screen offers them while they are
// missing.
bool SplashView::hasLinuxUdevInstalled() { return true; }

bool SplashView::waiting() const { return !accessibility_ || !screenRecording_ || !driver_ || !rules_; }

Task<void> SplashView::checkPermissions() {
  QPointer<SplashView> self(this);
  // Each result is kept as soon as it is known; a failed check leaves it and
  // the ones after it as they were.
  auto accessibility = co_await context_.permissions.hasAccessibilityPermission();
  if (!self) co_return;
  if (!accessibility) {
    logError("Error checking permissions: " + accessibility.error().text());
    co_return;
  }
  accessibility_ = *accessibility;

  auto screen = co_await context_.permissions.haveScreenRecordingPermission();
  if (!self) co_return;
  if (!screen) {
    logError("Error checking permissions: " + screen.error().text());
    co_return;
  }
  screenRecording_ = *screen;

  auto driver = co_await context_.permissions.checkDriverInstalled();
  if (!self) co_return;
  if (!driver) {
    logError("Error checking permissions: " + driver.error().text());
    co_return;
  }
  driver_ = *driver || !Capabilities::canAddVirtualDisplays;

  rules_ = hasLinuxUdevInstalled();

  if (!isMounted(this)) co_return;
  if (*accessibility_ && *screenRecording_ && *driver_ && *rules_) goToHome();
  else rebuild();
}

void SplashView::goToHome() {
  if (!isMounted(this)) return;
  auto& storage = context_.services.storage;
  auto* navigator = Navigator::of(this);
  ScreenContext& context = context_;
  if (storage.isFirstTime()) {
    storage.setIsFirstTime(false);
    AppRouter::go(navigator, [&context] { return new AppInfoView(context); }, false);
  } else {
    AppRouter::go(navigator, [&context] { return new HomeView(context); }, false);
  }
}

void SplashView::rebuild() {
  auto* content = new QWidget(body_);
  auto* column = new QVBoxLayout(content);
  column->setAlignment(Qt::AlignHCenter);
  if (waiting()) {
    column->addWidget(makeSpinner(content, 120), 0, Qt::AlignCenter);
  } else if (*accessibility_ && *screenRecording_ && *driver_ && *rules_) {
    auto* text = new QLabel("All permissions are granted, you can continue to the app", content);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* next = new QPushButton("Continue", content);
    connect(next, &QPushButton::clicked, this, [this] { goToHome(); });
    column->addWidget(next, 0, Qt::AlignCenter);
  } else {
    auto* heading = new QLabel("Please grant the following permissions to continue", content);
    heading->setObjectName("heading");
    heading->setAlignment(Qt::AlignCenter);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    column->addWidget(heading);
    if (!*driver_)
      column->addWidget(buildPermissionStatus("Install/Verify VirtualDisplay Driver",
                                              "Virtual display driver is required to create virtual displays",
                                              [this] { (void)installDisplayDriver(); }));
    if (!*screenRecording_)
      column->addWidget(buildPermissionStatus(
          "Grant ScreenRecording Permission",
          "Screen recording permission is required to capture display and present in ZiVivaz",
          [this] { (void)requestScreenRecordingPermissionAction(); }));
    if (!*accessibility_)
      column->addWidget(buildPermissionStatus(
          "Grant Accessibility Permission",
          "Accessibility permission required to move your mouse from virtual world to the desktop",
          [this] { (void)requestAccessibilityPermission(); }));
    auto* divider = new QFrame(content);
    divider->setObjectName("divider");
    divider->setProperty("divider", true);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
  }
  body_->set(content);
}

QWidget* SplashView::buildPermissionStatus(const QString& title, const QString& description,
                                           std::function<void()> action) {
  auto* row = new QWidget();
  row->setObjectName("permissionStatus");
  auto* column = new QVBoxLayout(row);
  auto* button = new QPushButton(title, row);
  button->setMaximumWidth(600);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  column->addWidget(button, 0, Qt::AlignHCenter);
  auto* text = new QLabel(description, row);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  QFont f = text->font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  text->setFont(f);
  column->addWidget(text);
  return row;
}

Task<void> SplashView::installDisplayDriver() {
  QPointer<SplashView> self(this);
  Ui& ui = context_.ui();
  // The installer ships with the program, whatever the working folder is.
  const QString installer =
      QDir(context_.services.files.executableFolder()).filePath("virtual_display_driver/installer.bat");
  if (!QFileInfo(installer).isFile()) {
    (void)ui.presentError("Failed to install drivers: Installer file not found");
    co_return;
  }
  auto ran = co_await context_.services.bridge.runCommandAsAdmin();
  if (!ran) {
    (void)ui.presentError("Failed to install drivers: " + ran.error().text());
    co_return;
  }
  co_await context_.clock().delay(2s);
  if (!self) co_return;
  auto installed = co_await context_.permissions.checkDriverInstalled();
  if (!installed) {
    (void)ui.presentError("Failed to install drivers: " + installed.error().text());
    co_return;
  }
  if (!self) co_return;
  driver_ = *installed;
  rebuild();
}

Task<void> SplashView::revokeMacPermissionIfNeeded(bridge::MacPermission permission) {
  if (context_.services.storage.isFirstTime()) co_return;
  co_await revokeMacPermission(permission, context_.runner, context_.services.app);
}

Task<void> SplashView::requestAccessibilityPermission() {
  QPointer<SplashView> self(this);
  co_await revokeMacPermissionIfNeeded(bridge::MacPermission::accessibility);
  if (!self) co_return;
  auto granted = co_await context_.permissions.requestAccessibilityPermission();
  if (!self) co_return;
  if (!granted) logError("Error requesting accessibility permission: " + granted.error().text());
  accessibility_ = granted && *granted;
  rebuild();
  if (!*accessibility_) (void)context_.ui().presentError("Unable to verify permission status");
}

Task<void> SplashView::requestScreenRecordingPermissionAction() {
  QPointer<SplashView> self(this);
  co_await revokeMacPermissionIfNeeded(bridge::MacPermission::screenCapture);
  if (!self) co_return;
  auto granted = co_await context_.permissions.haveScreenRecordingPermission();
  if (!self) co_return;
  if (!granted) logError("Error requesting screen recording permission: " + granted.error().text());
  screenRecording_ = granted && *granted;
  rebuild();
  if (!*screenRecording_) (void)context_.ui().presentError("Unable to verify permission status");
}

}  // namespace kx::app
