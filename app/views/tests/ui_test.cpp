// The user interface frame on real widgets (offscreen): message bars and
// dialogs, the progress indicator, tooltips, routes, the app bar and the
// way back from every page, the update screen, and a renderer crash report
// reaching the error dialog.

#include <QApplication>
#include <QCheckBox>
#include <QStyleOptionButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_test_support.hpp"
#include "app_ui/app_container.hpp"
#include "app_ui/theme.hpp"
#include "app_ui/update_view.hpp"
#include "app_ui/widget_ui.hpp"
#include "app_views/in_app_router.hpp"

namespace kx::app {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Kind = MessageBarHost::Kind;

/// The open kDialog with `title`, if any.
QDialog* dialogTitled(const QString& title) {
  for (auto* w : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<QDialog*>(w);
    if (!d || d->objectName() != "kDialog" || !d->isVisible()) continue;
    if (auto* t = d->findChild<QLabel*>("title"); t && t->text() == title) return d;
  }
  return nullptr;
}
QString messageOf(QDialog* d) { return d->findChild<QLabel*>("message")->text(); }

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureTestLog();
    app = std::make_unique<MainApp>("0.1.0");
    app->resize(1280, 720);
    app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.get()));
  }
  void TearDown() override {
    for (auto* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) w->deleteLater();
    ui.reset();
    app.reset();
    QApplication::processEvents();
  }
  MessageBarHost& bars() { return *ui->barHost(); }

  /// An updater that only counts checks.
  struct CountingUpdater final : Updater {
    void addListener(UpdaterListener*) override {}
    void removeListener(UpdaterListener*) override {}
    void setFeedURL(const QString&) override {}
    void setScheduledCheckInterval(int) override {}
    Task<Status> checkForUpdates(bool) override {
      ++checks;
      return Task<Status>::ready(Status{});
    }
    int checks = 0;
  };

  FakeClock clock;
  CountingUpdater updater;
  FakeNavigation navigation;
  InAppUpdateService updates{updater, navigation, clock};
  AppService appInfo;
  std::unique_ptr<MainApp> app;
  std::unique_ptr<WidgetUi> ui = std::make_unique<WidgetUi>(clock);
};

TEST_F(Frame, MessageBarsShowOneAtATimeWithoutRepeats) {
  LogTail log;
  auto first = ui->presentError("A");
  auto repeat = ui->presentError("A");
  EXPECT_TRUE(repeat.done());  // suppressed at once
  EXPECT_TRUE(log.contains("Already displaying (error): A"));
  EXPECT_EQ(bars().visibleText(), "A");
  EXPECT_EQ(bars().visibleKind(), Kind::error);
  EXPECT_EQ(bars().waiting(), 0u);
  clock.advance(4s);
  EXPECT_TRUE(first.done());
  EXPECT_EQ(bars().visibleText(), "");

  // A, B, A: three bars in turn.
  (void)ui->presentError("A");
  (void)ui->presentError("B");
  (void)ui->presentError("A");
  QStringList seen;
  for (int i = 0; i < 3; ++i) {
    seen << bars().visibleText();
    clock.advance(4s);
  }
  EXPECT_EQ(seen, (QStringList{"A", "B", "A"}));

  // A warning shares the kind of error bars; success bars have their own.
  (void)ui->presentWarning("same");
  auto error = ui->presentError("same");
  EXPECT_TRUE(error.done());
  (void)ui->presentSuccess("same");
  EXPECT_EQ(bars().visibleKind(), Kind::warning);
  EXPECT_EQ(bars().waiting(), 1u);
  bars().dismiss();  // the user closes it
  EXPECT_EQ(bars().visibleKind(), Kind::success);
}

TEST_F(Frame, LongErrorsAreCut) {
  QString text(401, 'x');
  (void)ui->presentError(text);
  EXPECT_EQ(bars().visibleText(), QString(400, 'x') + "...");
  clock.advance(4s);
  (void)ui->presentError(text);  // closed, so it shows again
  EXPECT_EQ(bars().visibleText(), QString(400, 'x') + "...");
  (void)ui->presentError(QString(400, 'y'));
  clock.advance(4s);
  EXPECT_EQ(bars().visibleText(), QString(400, 'y'));
}

TEST_F(Frame, ErrorDialogs) {
  ui->presentErrorDialog(QString("The renderer stopped"));
  ASSERT_TRUE(waitFor([] { return dialogTitled("Error"); }));
  auto* d = dialogTitled("Error");
  EXPECT_EQ(messageOf(d), "The renderer stopped");
  QTest::mouseClick(d->findChild<QPushButton*>("confirm"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([] { return !dialogTitled("Error"); }));

  LogTail log;
  ui->presentErrorDialog(AppError("NativeLibError(boom)"));
  ASSERT_TRUE(waitFor([] { return dialogTitled("Error"); }));
  EXPECT_EQ(messageOf(dialogTitled("Error")), "Something went wrong");
  EXPECT_TRUE(log.contains("Unknown Error: NativeLibError(boom)"));
  QTest::mouseClick(dialogTitled("Error")->findChild<QPushButton*>("cancel"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([] { return !dialogTitled("Error"); }));
}

TEST_F(Frame, ProgressIndicator) {
  auto shown = ui->showProgressIndicator();
  ASSERT_TRUE(shown);
  auto controller = *shown;
  EXPECT_FALSE(controller->isClosed());
  auto completion = controller->completion();
  controller->close();
  EXPECT_TRUE(controller->isClosed());
  ASSERT_TRUE(completion.done());
  EXPECT_FALSE(*completion.peek());
  controller->close();  // already closed: nothing happens
  EXPECT_TRUE(controller->isClosed());
}

TEST_F(Frame, WithoutANavigatorNothingIsShown) {
  app.reset();
  LogTail log;
  (void)ui->presentError("e");
  (void)ui->presentSuccess("s");
  ui->presentErrorDialog(QString("d"));
  ui->presentBottomSheet("b", 1s);
  EXPECT_TRUE(log.contains("UI.errorSnackbar: context is null"));
  EXPECT_TRUE(log.contains("UI.successSnackBar: context is null"));
  EXPECT_TRUE(log.contains("presentErrorDialog: context is null"));
  EXPECT_TRUE(log.contains("UI.presentBottomSheet: context is null"));
  auto indicator = ui->showProgressIndicator();
  ASSERT_FALSE(indicator);
  EXPECT_EQ(indicator.error().text(), "Failed to presenting Indicator");
}

TEST_F(Frame, BottomSheet) {
  ui->presentBottomSheet("Connected", 2s);
  EXPECT_EQ(bars().bottomSheetText(), "Connected");
  EXPECT_EQ(bars().height(), app->height() / 9);
  LogTail log;
  ui->presentBottomSheet("Connected", 2s);
  EXPECT_TRUE(log.contains("Already displaying (bottomSheet): Connected"));
  clock.advance(2s);
  EXPECT_EQ(bars().bottomSheetText(), "");
}

TEST_F(Frame, InformationalDialogCanBeSilenced) {
  std::map<QString, bool> flags;
  InfoDialogFlags f{[&](const QString& k) { return !flags.count(k); }, [&](const QString& k) { flags[k] = false; }};
  int confirmed = 0;
  auto first = presentInformationalDialog("Hold still", app.get(), f, "Calibrate", "calibrate_13080", {}, "Start",
                                          [&] { ++confirmed; });
  ASSERT_TRUE(waitFor([] { return dialogTitled("Calibrate"); }));
  auto* d = dialogTitled("Calibrate");
  EXPECT_EQ(d->findChild<QPushButton*>("cancel")->text(), "Don't show again");
  EXPECT_EQ(d->findChild<QPushButton*>("confirm")->text(), "Start");
  QTest::mouseClick(d->findChild<QPushButton*>("cancel"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return first.done(); }));
  EXPECT_EQ(flags.count("calibrate_13080"), 1u);
  EXPECT_EQ(confirmed, 0);

  LogTail log;
  auto second = presentInformationalDialog("Hold still", app.get(), f, "Calibrate", "calibrate_13080");
  EXPECT_TRUE(second.done());
  EXPECT_TRUE(log.contains("No need to show calibrate_13080 dialog"));
}

TEST_F(Frame, TheThemesTextsAndSwitchesStandOutFromItsSurfaces) {
  for (const QColor& surface : {AppColors::background(), AppColors::surface()}) {
    for (const QColor& text : {AppColors::text(), AppColors::mutedText(), AppColors::errorText()})
      EXPECT_GE(contrastRatio(text, surface), 4.5) << text.name().toStdString() << " on " << surface.name().toStdString();
  }
  // A switch's box, on or off, is seen (3:1 for parts of controls).
  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  auto* off = new QCheckBox("Use Remote Device", page);
  auto* on = new QCheckBox("Use 6Dof on supported devices", page);
  on->setChecked(true);
  column->addWidget(off);
  column->addWidget(on);
  app->navigator().go(page, false);
  QTest::qWait(0);
  for (QCheckBox* box : {off, on}) {
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    const QImage drawn = box->grab().toImage();
    const QColor edge = drawn.pixelColor(indicator.left(), indicator.center().y());
    EXPECT_GE(contrastRatio(edge, AppColors::background()), 3.0) << box->text().toStdString();
  }
}

TEST_F(Frame, TooltipIsShownOnce) {
  std::map<QString, bool> store;
  auto canShow = [&](const QString& id) { return !store.count(id) || store[id]; };
  auto setShown = [&](const QString& id, bool v) { store[id] = v; };
  int done = 0;
  auto* anchor = new QPushButton("Launch", app.get());
  anchor->show();
  {
    CustomTooltipController tip(canShow, "advanced_button", setShown, [&] { ++done; });
    tip.showTooltip(anchor, "Arrange your desktops freely");
    ASSERT_TRUE(tip.bubble() && tip.bubble()->isVisible());
    QTest::mouseClick(tip.bubble(), Qt::LeftButton);
    EXPECT_FALSE(store["advanced_button"]);
    EXPECT_EQ(done, 1);
  }
  CustomTooltipController again(canShow, "advanced_button", setShown, [&] { ++done; });
  EXPECT_FALSE(again.hasBubble());
  again.showTooltip(anchor, "Arrange your desktops freely");
  EXPECT_FALSE(again.bubble());
  EXPECT_EQ(done, 2);
}

TEST_F(Frame, TheHintStaysInsideTheWindowAndGoesWithItsScreen) {
  std::map<QString, bool> store;
  auto canShow = [&](const QString& id) { return !store.count(id) || store[id]; };
  auto setShown = [&](const QString& id, bool v) { store[id] = v; };
  const QString hint = "After setting up, click on button to launch ZiVivaz";
  auto& nav = app->navigator();
  // A button at the window's right edge, on a page of its own.
  auto* page = new QWidget();
  auto* row = new QHBoxLayout(page);
  row->addStretch(1);
  auto* anchor = new QPushButton("Launch", page);
  row->addWidget(anchor, 0, Qt::AlignTop);
  (void)nav.push(page, false);
  QTest::qWait(0);
  ASSERT_GT(anchor->mapTo(app.get(), QPoint(0, 0)).x(), app->width() - 150);

  CustomTooltipController tip(canShow, "connect_ar_space_button", setShown);
  tip.showTooltip(anchor, hint);
  ASSERT_TRUE(tip.bubble() && tip.bubble()->isVisible());
  EXPECT_TRUE(app->rect().contains(tip.bubble()->geometry())) << "cut at the window's edge";
  // It follows the window.
  app->resize(900, 600);
  ASSERT_TRUE(waitFor([&] { return app->rect().contains(tip.bubble()->geometry()); }));

  // Another page above it: the hint goes, and counts as seen.
  (void)nav.push(new QLabel("Head tracking"), false);
  QTest::qWait(0);
  EXPECT_FALSE(tip.bubble()->isVisible());
  EXPECT_FALSE(store["connect_ar_space_button"]);

  // Dismissed from outside (the renderer starts).
  CustomTooltipController other(canShow, "basic_button", setShown);
  nav.pop();
  QTest::qWait(0);
  other.showTooltip(anchor, "Click to switch to basic setup");
  ASSERT_TRUE(other.bubble() && other.bubble()->isVisible());
  other.dismiss();
  EXPECT_FALSE(other.bubble()->isVisible());
  EXPECT_FALSE(store["basic_button"]);
}

/// A page as the screens make it: the standard frame inside the page.
QWidget* framedPage(const QString& text, QWidget* leading = nullptr) {
  auto* page = new QWidget();
  auto* layout = new QVBoxLayout(page);
  AppContainer::Options options;
  options.leading = leading;
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  auto* field = new QLineEdit(text, content);
  field->setObjectName("field");
  column->addWidget(field);
  auto* button = new QPushButton("Apply", content);
  button->setObjectName("button");
  column->addWidget(button);
  layout->addWidget(new AppContainer(content, "0.1.0", options, page));
  return page;
}

TEST_F(Frame, EveryPushedPageInTheFrameOffersTheWayBack) {
  auto& nav = app->navigator();
  nav.go(framedPage("home"), false);
  QTest::qWait(0);
  EXPECT_FALSE(nav.currentPage()->findChild<AppContainer*>()->backButton()) << "the first page has no way back";
  QTest::keyClick(nav.currentPage()->findChild<QLineEdit*>("field"), Qt::Key_Escape);
  EXPECT_EQ(nav.depth(), 1);

  using Leave = std::function<void(QWidget* page)>;
  const std::pair<const char*, Leave> ways[] = {
      {"the back arrow",
       [](QWidget* page) { QTest::mouseClick(page->findChild<AppContainer*>()->backButton(), Qt::LeftButton); }},
      {"Esc", [](QWidget* page) { QTest::keyClick(page->findChild<QLineEdit*>("field"), Qt::Key_Escape); }},
      {"Alt+Left",  // a text field keeps it for itself
       [](QWidget* page) { QTest::keyClick(page->findChild<QPushButton*>("button"), Qt::Key_Left, Qt::AltModifier); }},
      {"the mouse's back button",
       [](QWidget* page) { QTest::mousePress(page->findChild<AppContainer*>(), Qt::BackButton); }},
  };
  for (const auto& [name, leave] : ways) {
    SCOPED_TRACE(name);
    (void)nav.push(framedPage("settings"), false);
    QTest::qWait(0);
    auto* page = nav.currentPage();
    auto* back = page->findChild<AppContainer*>()->backButton();
    ASSERT_TRUE(back && back->isVisible());
    leave(page);
    EXPECT_EQ(nav.depth(), 1);
  }

  // A page with its own back control is left through it.
  int ownBack = 0;
  auto* own = new QToolButton();
  own->setObjectName("backButton");
  QObject::connect(own, &QToolButton::clicked, [&] {
    ++ownBack;
    nav.pop();
  });
  (void)nav.push(framedPage("game mode", own), false);
  QTest::qWait(0);
  QTest::keyClick(nav.currentPage()->findChild<QLineEdit*>("field"), Qt::Key_Escape);
  EXPECT_EQ(ownBack, 1);
  EXPECT_EQ(nav.depth(), 1);
}

TEST_F(Frame, RoutesAndTheAppBar) {
  auto& nav = app->navigator();
  EXPECT_EQ(app->windowTitle(), "KelmoXR");
  EXPECT_EQ(nav.depth(), 1);
  EXPECT_EQ(app->router().location(), "/");

  RouteState gameMode;
  app->router().setScreen("/game-mode", [&](const RouteState& s) {
    gameMode = s;
    return new AppContainer(new QLabel("game"), "0.1.0");
  });
  ArDevice device{"1", "Air", "XREAL", 1, 2, bridge::ar_device_type::Xreal{}};
  ASSERT_TRUE(app->router().go("/game-mode?auto_start_service=steamvr&x=a%20b", device));
  EXPECT_EQ(nav.depth(), 3);  // home, dashboard, game mode
  EXPECT_EQ(gameMode.queryParameters.value("auto_start_service"), "steamvr");
  EXPECT_EQ(gameMode.queryParameters.value("x"), "a b");
  EXPECT_EQ(std::any_cast<ArDevice>(gameMode.extra), device);
  QTest::qWait(0);
  auto* top = qobject_cast<AppContainer*>(nav.currentPage());
  ASSERT_TRUE(top && top->backButton());
  QTest::mouseClick(top->backButton(), Qt::LeftButton);
  EXPECT_EQ(nav.depth(), 2);

  // After going home there is no way back.
  updates.init(std::nullopt);
  RouterNavigation routes(app->router(), updates, appInfo);
  routes.goHome(false);
  EXPECT_EQ(nav.depth(), 1);
  EXPECT_FALSE(nav.lastTransitionAnimated());
  QTest::qWait(0);
  EXPECT_FALSE(qobject_cast<AppContainer*>(nav.currentPage())->backButton());
  EXPECT_EQ(nav.currentPage()->findChild<QLabel*>("version")->text(), "KelmoXR v0.1.0");
  EXPECT_EQ(nav.currentPage()->findChild<QLabel*>("subtitle")->text(), "Redefine Your Workspace");
}

TEST_F(Frame, UpdateScreenReplacesEverything) {
  updates.init(QString("https://kelmoxr.example"));  // an update was found there
  RouterNavigation routes(app->router(), updates, appInfo);
  ASSERT_TRUE(app->router().goNamed("dashboard"));
  AppcastItem item;
  item.itemDescription = "Faster start";
  auto closed = routes.showUpdateScreen(item);
  auto& nav = app->navigator();
  EXPECT_EQ(nav.depth(), 1);
  auto* view = qobject_cast<UpdateView*>(nav.currentPage());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->headlineLabel()->text(),
            "Your current version is " + appInfo.version() + ", please update to the latest version");
  item.displayVersionString = "2.0";
  EXPECT_TRUE(UpdateView::headline("1.0", item).endsWith("please update to version 2.0"));

  updates.onUpdaterCheckingForUpdate(std::nullopt);
  EXPECT_TRUE(view->spinner()->isVisibleTo(view));
  EXPECT_FALSE(view->updateButton()->isVisibleTo(view));
  updates.onUpdaterError(QString("offline"));
  EXPECT_FALSE(view->spinner()->isVisibleTo(view));
  EXPECT_TRUE(view->updateButton()->isVisibleTo(view));
  EXPECT_EQ(view->statusLabel()->text(), "Error checking for update: offline");
  int before = updater.checks;
  QTest::mouseClick(view->updateButton(), Qt::LeftButton);
  EXPECT_EQ(updater.checks, before + 1);

  EXPECT_FALSE(closed.done());
  routes.goHome(false);
  ASSERT_TRUE(waitFor([&] { return closed.done(); }));
}

}  // namespace
}  // namespace kx::app
