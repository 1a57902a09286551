// Where the screen groups join the application: each sets the builders of
// its routes ("/", "/home", "/dashboard", "/game-mode") and of the screens
// it opens by name on the router, e.g.
//
//   context.mainApp.router().setScreen("/home", [&](const RouteState&) { return new HomeView(...); });
//   context.mainApp.router().setNamedScreen("add-virtual-displays", [&] { return new AddVirtualDisplays(...); });
//
// A route without a builder shows a plain page. Feature screens that the
// dashboards open by name are set on the screens' context the same way.
//
// Two environment variables serve tests of the whole program:
//   KELMOXR_TEST_UDEV_RULES_DIR  the folder looked in for the USB udev rules
//                                in place of /etc/udev/rules.d;
//   KELMOXR_TEST_REPORT_UI       when set, the log gets a "UiReport: " line
//                                each time the shown screen changes and has
//                                settled (looked the same for two looks in a
//                                row): its name, the navigation depth, what
//                                can be clicked on it (buttons, and tiles and
//                                cards by their label) with the centres in
//                                screen coordinates ("on" after a checked
//                                button), the message bar's text,
//                                a hint bubble's text and place, and the
//                                open dialogs.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "app_common/logger.hpp"
#include "app_start/app_shell.hpp"
#include "app_views/in_app_router.hpp"
#include "game_mode/steamvr_driver_info.hpp"
#include "game_mode/vrto3d_config.hpp"
#include "game_mode_views/app_binding.hpp"
#include "splash/app_screens.hpp"
#include "webxr_view/app_webxr_view.hpp"
#include "workspace/ar_view.hpp"
#include "workspace_controls/imu_filter_selection.hpp"
#include "workspace_controls/manage_environment.hpp"
#include "workspace_controls/zivivaz_buttons.hpp"

namespace kx::app {

namespace {

QString udevRulesFolder() {
  const QString folder = qEnvironmentVariable("KELMOXR_TEST_UDEV_RULES_DIR");
  return folder.isEmpty() ? QStringLiteral("/etc/udev/rules.d") : folder;
}

QString buttonLabel(const QAbstractButton& b) {
  for (const QString& s : {b.text(), b.toolTip(), b.accessibleName(), b.objectName()})
    if (!s.isEmpty()) return s;
  return "?";
}

/// What a clickable tile or card is called: its accessible name, else its
/// first text.
QString tileLabel(const QWidget& w) {
  if (!w.accessibleName().isEmpty()) return w.accessibleName();
  for (auto* label : w.findChildren<QLabel*>())
    if (!label->text().isEmpty()) return label->text();
  return "?";
}

QString item(const QString& label, const QWidget& w) {
  const QPoint c = w.mapToGlobal(w.rect().center());
  return QString(" | \"%1\"@%2,%3").arg(QString(label).replace('&', "")).arg(c.x()).arg(c.y());
}

/// The buttons, tiles and cards of `root` that can be clicked now (shown
/// and not scrolled out of sight) as ` | "label"@x,y` items.
QString buttons(const QWidget& root) {
  QString out;
  for (auto* w : root.findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled() || !w->visibleRegion().contains(w->rect().center())) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      out += item(buttonLabel(*b), *b);
      if (b->isChecked()) out += " on";
    } else if (w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor) {
      out += item(tileLabel(*w), *w);
    }
  }
  return out;
}

/// The message bar's text and a hint bubble with its place in the window.
QString overlays(const QWidget& window) {
  QString out;
  for (auto* bar : window.findChildren<QWidget*>("messageBar"))
    if (bar->isVisible())
      if (auto* text = bar->findChild<QLabel*>("messageText")) out += " | bar \"" + text->text() + "\"";
  for (auto* bubble : window.findChildren<QWidget*>("tooltipBubble")) {
    if (!bubble->isVisible()) continue;
    const QRect r = bubble->geometry();
    out += QString(" | bubble \"%1\"@%2,%3,%4x%5 in %6x%7")
               .arg(tileLabel(*bubble))
               .arg(r.x())
               .arg(r.y())
               .arg(r.width())
               .arg(r.height())
               .arg(window.width())
               .arg(window.height());
  }
  return out;
}

/// Writes what the root view shows whenever it changes, once the shown page
/// has been drawn.
class UiReporter final : public QObject {
 public:
  explicit UiReporter(MainApp& root) : QObject(&root), root_(root) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { report(); });
    timer->start(100);
  }

 private:
  void report() {
    if (!root_.isVisible()) return;
    auto& navigator = root_.navigator();
    QWidget* page = navigator.currentPage();
    if (page != drawn_) {
      // Drawn now, so that the screen shows it by the next look.
      drawn_ = page;
      if (page) page->repaint();
      return;
    }
    QString text = QString("page=%1 depth=%2").arg(page ? page->objectName() : "none").arg(navigator.depth());
    if (page) text += buttons(*page);
    text += overlays(*root_.window());
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
        text += " | dialog \"" + d->windowTitle() + "\"" + buttons(*d);
    const bool settled = text == seen_;
    seen_ = text;
    if (!settled || text == last_) return;
    last_ = text;
    logInfo("UiReport: " + text);
  }

  MainApp& root_;
  QString seen_, last_;
  QPointer<QWidget> drawn_;  // the page last seen
};

/// Keeps the screens' context as long as the root view: made after the
/// root view's navigator, it goes after the navigator and every screen on it.
class ScreensHolder final : public QObject {
 public:
  ScreensHolder(AppServices& services, QObject* root) : QObject(root), screens(services, udevRulesFolder()) {
    // Game mode: its screens over the VRto3D configuration service of the start-up.
    if (auto* vrto3d = services.locator.tryGet<game_mode::Vrto3dJsonManager>()) {
      game_mode::Vrto3dReleaseSourceConfig releases;
      if (auto api = services.storage.vrto3dReleasesApi()) releases.apiBase = *api;
      if (auto owner = services.storage.vrto3dReleasesOwner()) releases.owner = *owner;
      gameMode = std::make_unique<game_mode::views::GameModeAppBinding>(screens.context(), *vrto3d, steam, releases);
      auto& context = screens.context();
      gameMode->services().monitorSelection = [&context](const ArDevice& device, const std::optional<QString>& title) {
        return new MonitorSelectionView(context, device, title);
      };
      gameMode->registerScreens(screens.context().features);
    }
  }
  AppScreens screens;
  game_mode::SteamFolders steam;
  std::unique_ptr<game_mode::views::GameModeAppBinding> gameMode;
};

}  // namespace

void registerAppScreens(AppShellContext& context) {
  auto* holder = new ScreensHolder(context.services, &context.mainApp);
  auto& screens = holder->screens.context();
  registerAppScreens(context.mainApp.router(), screens);
  // The workspace's control panel under both display setups, with the
  // setups' own Remove All button.
  WorkspaceOptions workspace;
  workspace.workspaceControls = [&screens](QWidget* parent) -> QWidget* {
    ZiVivazButtons::Params params;
    params.removeAllButton = [&screens](std::function<void()> removeAll, QWidget* parent) -> QWidget* {
      return new RemoveAllButton(screens, std::move(removeAll), parent);
    };
    return new ZiVivazButtons(screens, std::move(params), parent);
  };
  registerWorkspaceScreens(context.mainApp.router(), screens, std::move(workspace));
  screens.features.set(FeatureScreens::kManageEnvironment,
                       [&screens](const FeatureScreenArgs&) { return new ManageEnvironment(screens); });
  if (holder->gameMode) {
    holder->gameMode->services().imuFilterSelection = [&screens] { return new ImuFilterSelectionView(screens); };
    holder->gameMode->registerRoute(context.mainApp.router());
  }
  webxr_view::registerWebXRScreen(screens, context.host.eventChannel(app_host::kPlayModeInputChannel));
  if (qEnvironmentVariableIsSet("KELMOXR_TEST_REPORT_UI")) new UiReporter(context.mainApp);
}

}  // namespace kx::app
