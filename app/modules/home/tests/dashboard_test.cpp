// The dashboards: the cards per device kind, what they open, the support
// prompt and the disconnect control.

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include "home/dashboard.hpp"
#include "screen_testing.hpp"

namespace kx::app {
namespace {

using namespace test;
namespace dt = bridge::ar_device_type;

const QString kQuick = QString::fromUtf8("Immersive Workspace \u2013 Quick Start");
const QString kCustom = QString::fromUtf8("Immersive Workspace \u2013 Custom Setup");

ArDevice device(bridge::ArDeviceType type) { return ArDevice{"id", "Glasses", "Brand", 1, 2, std::move(type)}; }

QStringList titles(const std::vector<DashboardOption>& options) {
  QStringList out;
  for (const auto& o : options) out << o.title;
  return out;
}

TEST(DashboardCards, PerDeviceKind) {
  struct Case {
    const char* name;
    bridge::ArDeviceType type;
    bool canAddVirtualDisplays;
    QStringList titles;
  };
  const Case cases[] = {
      {"virtual", dt::Virtual{}, true, {kQuick, kCustom, "WebXR Browser", "Immersive Environment"}},
      {"remote", dt::Remote{"1.2.3.4:4242"}, true,
       {kQuick, kCustom, "WebXR Browser", "Game Mode", "Immersive Environment"}},
      {"glasses", dt::Xreal{}, true, {kQuick, kCustom, "WebXR Browser", "Game Mode", "Immersive Environment"}},
      {"without virtual displays", dt::Xreal{}, false, {kCustom, "WebXR Browser", "Game Mode", "Immersive Environment"}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(dashboardOptions(device(c.type), c.canAddVirtualDisplays)), c.titles) << c.name;
  auto options = dashboardOptions(device(dt::Rokid{}), true);
  EXPECT_EQ(options[2].subtitle, QString::fromUtf8("Browse immersive sites and 360\u00B0/XR videos with your glasses in VR"));
}

class Dashboards : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.start()); }
  Dashboard* open(const ArDevice& d) { return s.show(new Dashboard(*s.context, d)); }

  ScreenHarness s;
};

TEST_F(Dashboards, CardsOpenTheirScreensAboveTheDashboard) {
  std::vector<std::pair<QString, FeatureScreenArgs>> opened;
  for (const char* name : {FeatureScreens::kArView, FeatureScreens::kWebXrView, FeatureScreens::kGamingModeView,
                           FeatureScreens::kManageEnvironment}) {
    s.context->features.set(name, [&opened, name](const FeatureScreenArgs& args) {
      opened.emplace_back(name, args);
      return new QLabel(name);
    });
  }
  auto glasses = device(dt::Nreal{});
  auto* view = open(glasses);
  auto cards = view->cards();
  ASSERT_EQ(cards.size(), 5);
  for (auto* card : cards) {
    SCOPED_TRACE(card->title().toStdString());
    card->button()->click();
    ASSERT_NE(s.currentPage(), view);
    s.navigator->pop();
    ASSERT_TRUE(s.settle([&] { return s.currentPage() == view; }));
  }
  ASSERT_EQ(opened.size(), 5u);
  EXPECT_EQ(opened[0].first, FeatureScreens::kArView);
  EXPECT_FALSE(opened[0].second.isAdvancedSetup);
  EXPECT_EQ(opened[1].first, FeatureScreens::kArView);
  EXPECT_TRUE(opened[1].second.isAdvancedSetup);
  EXPECT_EQ(opened[2].first, FeatureScreens::kWebXrView);
  EXPECT_EQ(opened[3].first, FeatureScreens::kGamingModeView);
  EXPECT_TRUE(opened[3].second.queryParameters.isEmpty());
  EXPECT_EQ(opened[4].first, FeatureScreens::kManageEnvironment);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(opened[static_cast<std::size_t>(i)].second.device, glasses);
}

TEST_F(Dashboards, TheSupportPromptIsAskedForOnlyWhenAllowed) {
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    s.h.services->storage.setShowDonationDialog(allowed);
    int before = s.ratingPrompts;
    open(device(dt::Xreal{}));
    EXPECT_EQ(s.ratingPrompts, before);  // not before the first frame
    // A zero timer set now runs after the frame callback the dashboard asked for.
    bool flushed = false;
    QTimer::singleShot(0, [&] { flushed = true; });
    ASSERT_TRUE(waitFor([&] { return flushed; }));
    EXPECT_EQ(s.ratingPrompts - before, allowed ? 1 : 0);
  }
}

TEST_F(Dashboards, DisconnectGoesHomeWithoutAnimation) {
  auto glasses = device(dt::Xreal{});
  s.h.services->bridge.selectedDevice.set(glasses);
  auto* view = open(glasses);
  view->disconnectButton()->click();
  EXPECT_EQ(s.h.navigation.homes, std::vector<bool>{false});
  ASSERT_TRUE(s.settle([&] { return !s.h.services->bridge.selectedDevice.get(); }));
}

}  // namespace
}  // namespace kx::app
