// The whole way through the application's own window, on its routes:
// splash, app information, home, "Try Without Glasses", dashboard, back
// home through the disconnect control, settings and back.

#include <QTest>

#include <gtest/gtest.h>

#include "home/dashboard.hpp"
#include "home/home_view.hpp"
#include "screen_testing.hpp"
#include "settings/settings_view.hpp"
#include "splash/app_info_view.hpp"
#include "splash/app_screens.hpp"
#include "splash/splash_view.hpp"

namespace kx::app {
namespace {

using namespace test;

/// The services' navigation, on the router once the window exists.
class LateNavigation final : public Navigation {
 public:
  bool hasNavigator() const override { return target && target->hasNavigator(); }
  void goHome(bool withAnimation) override {
    if (target) target->goHome(withAnimation);
  }
  Task<void> showUpdateScreen(std::optional<AppcastItem> item) override {
    return target ? target->showUpdateScreen(std::move(item)) : Task<void>::ready();
  }
  void pushScreen(const QString& name) override {
    if (target) target->pushScreen(name);
  }
  void afterNextFrame(std::function<void()> f) override {
    if (target) target->afterNextFrame(std::move(f));
  }
  Navigation* target = nullptr;
};

TEST(Journey, FromTheGateToTheSettingsAndBack) {
  LateNavigation navigation;
  ScreenHarness s(&navigation);
  ASSERT_TRUE(s.start(false));
  auto window = std::make_unique<MainApp>(s.context->appVersion());
  window->resize(1280, 720);
  registerAppScreens(window->router(), *s.context);
  RouterNavigation routes(window->router(), s.h.services->updates, s.h.services->app);
  navigation.target = &routes;
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto& navigator = window->navigator();
  auto at = [&](const char* screen) {
    return s.settle([&] { return navigator.currentPage() && navigator.currentPage()->objectName() == screen; });
  };

  ASSERT_TRUE(window->router().go("/", {}, false));
  ASSERT_TRUE(at("AppInfoView"));
  ASSERT_TRUE(clickButton(navigator.currentPage(), "Continue"));
  ASSERT_TRUE(at("HomeView"));
  ASSERT_TRUE(clickButton(navigator.currentPage(), "Try Without Glasses"));
  ASSERT_TRUE(at("Dashboard"));
  auto* dashboard = qobject_cast<Dashboard*>(navigator.currentPage());
  EXPECT_EQ(dashboard->cards().size(), 4);  // no game mode without glasses
  dashboard->disconnectButton()->click();
  ASSERT_TRUE(at("HomeView"));
  EXPECT_EQ(navigator.depth(), 1);
  ASSERT_TRUE(s.settle([&] { return !s.h.services->bridge.selectedDevice.get(); }));

  static_cast<HomeView*>(navigator.currentPage())->settingsButton()->click();
  ASSERT_TRUE(at("SettingsView"));
  EXPECT_EQ(navigator.depth(), 2);
  static_cast<SettingsView*>(navigator.currentPage())->backButton()->click();
  ASSERT_TRUE(at("HomeView"));
  EXPECT_EQ(navigator.depth(), 1);
  EXPECT_TRUE(s.h.ui.texts("error").isEmpty());

  navigation.target = nullptr;
  window.reset();
}

}  // namespace
}  // namespace kx::app
