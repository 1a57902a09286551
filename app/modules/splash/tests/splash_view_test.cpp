// The permission gate: where it leads, the rows of what is missing and
// their fixes, refreshing and coming back to the application.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include "home/home_view.hpp"
#include "screen_testing.hpp"
#include "splash/app_info_view.hpp"
#include "splash/splash_view.hpp"

namespace kx::app {
namespace {

using namespace test;

class Splash : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.start()); }
  StorageService& storage() { return s.h.services->storage; }
  SplashView* open() { return s.show(new SplashView(*s.context)); }
  template <class W>
  bool reached() {
    return s.settle([&] { return qobject_cast<W*>(s.currentPage()) != nullptr; });
  }
  /// The labels of the buttons in the gate's body.
  QStringList rowButtons(SplashView* splash) {
    QStringList out;
    for (auto* b : splash->body()->findChildren<QPushButton*>())
      if (b->isVisibleTo(splash->body())) out << b->text();
    return out;
  }
  bool shown(SplashView* splash) {
    return s.settle([&] { return !splash->waiting(); });
  }

  ScreenHarness s;
};

TEST_F(Splash, FirstRunGoesToTheInfoScreenLaterRunsGoHome) {
  s.permissions.hold("driver");
  auto* splash = open();
  ASSERT_TRUE(s.settle([&] { return s.permissions.asked.contains("driver"); }));
  EXPECT_TRUE(splash->waiting());
  EXPECT_TRUE(splash->body()->findChild<QWidget*>("spinner")->isVisibleTo(splash->body()));
  EXPECT_TRUE(rowButtons(splash).isEmpty());
  s.permissions.release();

  ASSERT_TRUE(reached<AppInfoView>());
  EXPECT_FALSE(s.navigator->lastTransitionAnimated());
  EXPECT_EQ(s.navigator->depth(), 1);
  EXPECT_FALSE(storage().isFirstTime());  // whatever the user does next

  auto* info = s.currentPage();
  EXPECT_TRUE(visibleTexts(info).contains("Check the docs for app setup instructions"));
  for (const char* label : {"Open Docs", "Continue", "Support Us", "Contact Us", "Check Update"})
    EXPECT_TRUE(buttonLabelled(info, label)) << label;
  ASSERT_TRUE(clickButton(info, "Open Docs"));
  ASSERT_FALSE(s.links.urls.empty());
  EXPECT_EQ(s.links.urls.back().path(), "/docs/getting-started/");
  ASSERT_TRUE(clickButton(info, "Continue"));
  ASSERT_TRUE(reached<HomeView>());
  EXPECT_TRUE(s.navigator->lastTransitionAnimated());

  // A later start goes home at once.
  open();
  ASSERT_TRUE(reached<HomeView>());
  EXPECT_FALSE(s.navigator->lastTransitionAnimated());
}

TEST_F(Splash, AMissingDriverWithoutItsInstaller) {
  s.permissions.driver = false;
  auto* splash = open();
  ASSERT_TRUE(shown(splash));
  EXPECT_EQ(rowButtons(splash), QStringList{"Install/Verify VirtualDisplay Driver"});
  auto texts = visibleTexts(splash->body());
  EXPECT_TRUE(texts.contains("Please grant the following permissions to continue"));
  EXPECT_TRUE(texts.contains("Virtual display driver is required to create virtual displays"));
  EXPECT_TRUE(splash->body()->findChild<QFrame*>("divider")->isVisibleTo(splash->body()));

  // No installer beside the program: no elevated run.
  LogTail log;
  ASSERT_TRUE(clickButton(splash->body(), "Install/Verify VirtualDisplay Driver"));
  ASSERT_TRUE(s.settle([&] { return !s.h.ui.texts("error").isEmpty(); }));
  EXPECT_EQ(s.h.ui.texts("error"), QStringList{"Failed to install drivers: Installer file not found"});
  EXPECT_FALSE(log.contains("Installer"));
  EXPECT_FALSE(log.contains("pkexec"));
  EXPECT_EQ(s.currentPage(), splash);
}

TEST_F(Splash, GrantingTheLastPermissionWaitsForContinue) {
  storage().setIsFirstTime(false);
  s.permissions.accessibility = false;
  s.permissions.accessibilityAfterRequest = false;
  auto* splash = open();
  ASSERT_TRUE(shown(splash));
  EXPECT_EQ(rowButtons(splash), QStringList{"Grant Accessibility Permission"});
  EXPECT_TRUE(visibleTexts(splash->body())
                  .contains("Accessibility permission required to move your mouse from virtual world to the desktop"));

  ASSERT_TRUE(clickButton(splash->body(), "Grant Accessibility Permission"));
  ASSERT_TRUE(s.settle([&] { return s.permissions.accessibilityRequests == 1; }));
  EXPECT_EQ(s.h.ui.texts("error"), QStringList{"Unable to verify permission status"});
  // A run after the first resets the system's record first.
  ASSERT_FALSE(s.runner.calls.empty());
  EXPECT_EQ(s.runner.calls[0].program, "tccutil");
  EXPECT_EQ(s.runner.calls[0].arguments.mid(0, 2), (QStringList{"reset", "Accessibility"}));

  s.permissions.accessibilityAfterRequest = true;
  ASSERT_TRUE(s.settle([&] { return buttonLabelled(splash->body(), "Grant Accessibility Permission"); }));
  ASSERT_TRUE(clickButton(splash->body(), "Grant Accessibility Permission"));
  ASSERT_TRUE(s.settle([&] { return buttonLabelled(splash->body(), "Continue") != nullptr; }));
  EXPECT_TRUE(visibleTexts(splash->body()).contains("All permissions are granted, you can continue to the app"));
  EXPECT_EQ(s.currentPage(), splash);  // no move on by itself
  ASSERT_TRUE(clickButton(splash->body(), "Continue"));
  ASSERT_TRUE(reached<HomeView>());
}

TEST_F(Splash, RefreshAndResumingCheckAgain) {
  s.permissions.driver = false;
  auto* splash = open();
  ASSERT_TRUE(shown(splash));
  s.permissions.driver = true;
  s.permissions.hold("accessibility");
  ASSERT_TRUE(clickButton(splash, "Refresh"));
  // The message comes at once, before the checks end.
  EXPECT_EQ(s.h.ui.texts("success"), QStringList{"Refreshed permission status"});
  EXPECT_EQ(s.currentPage(), splash);
  s.permissions.release();
  ASSERT_TRUE(reached<AppInfoView>());

  s.permissions.driver = false;
  splash = open();
  ASSERT_TRUE(shown(splash));
  s.permissions.driver = true;
  splash->onApplicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(s.currentPage(), splash);
  splash->onApplicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(reached<HomeView>());
}

TEST_F(Splash, AFailedCheckKeepsTheSpinner) {
  s.permissions.failing = "screenRecording";
  LogTail log;
  auto* splash = open();
  ASSERT_TRUE(s.settle([&] { return s.permissions.asked.contains("screenRecording"); }));
  EXPECT_TRUE(splash->waiting());
  EXPECT_EQ(splash->accessibility(), true);
  EXPECT_EQ(splash->screenRecording(), std::nullopt);
  EXPECT_EQ(splash->driver(), std::nullopt);
  EXPECT_FALSE(s.permissions.asked.contains("driver"));
  EXPECT_TRUE(log.contains("Error checking permissions: screenRecording check failed"));
  EXPECT_EQ(s.currentPage(), splash);
}

TEST_F(Splash, MissingUsbRulesNeverHoldTheGate) {
  // A user without root gets in; the home screen offers the rules.
  s.permissions.udevRules = false;
  storage().setIsFirstTime(false);
  open();
  ASSERT_TRUE(reached<HomeView>());
}

}  // namespace
}  // namespace kx::app
