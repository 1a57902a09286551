// The home screen: the panel without glasses (with the USB rules' offer),
// the device picker, trying without glasses, and the remote device.

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <gtest/gtest.h>

#include "home/dashboard.hpp"
#include "home/home_view.hpp"
#include "screen_testing.hpp"
#include "settings/detect_usb_view.hpp"

namespace kx::app {
namespace {

using namespace test;
namespace dt = bridge::ar_device_type;

const ArDevice kAir{"3318:0424", "XREAL Air", "XREAL", 0x3318, 0x0424, dt::Xreal{}};

class Home : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.start());
    // No glasses are attached on the test machines; make sure of it.
    s.h.services->bridge._glassesUsbListener({});
  }
  BridgeService& bridge() { return s.h.services->bridge; }
  HomeView* open() { return s.show(new HomeView(*s.context)); }
  Dashboard* dashboard() { return qobject_cast<Dashboard*>(s.currentPage()); }
  int count(const std::function<bool(const ArDevice&)>& match) {
    const auto& list = bridge().arDevices.get();
    return static_cast<int>(std::count_if(list.begin(), list.end(), match));
  }

  ScreenHarness s;
};

TEST_F(Home, WithoutGlassesRefreshOffersTheUsbDeviceList) {
  auto* home = open();
  EXPECT_TRUE(home->body()->findChild<QWidget*>("NoGlassesPanel"));
  EXPECT_TRUE(visibleTexts(home->body()).contains("No glasses detected, please connect your glasses"));
  EXPECT_TRUE(buttonLabelled(home->bottomBar(), "Try Without Glasses"));
  EXPECT_TRUE(buttonLabelled(home->bottomBar(), "More"));

  ASSERT_TRUE(clickButton(home->body(), "Refresh"));
  ASSERT_TRUE(s.settle([] { return openDialog("No glasses detected"); }));
  auto* dialog = openDialog("No glasses detected");
  EXPECT_EQ(dialogButtons(dialog), (QStringList{"Close", "USB Devices"}));
  EXPECT_TRUE(visibleTexts(dialog).contains("Please connect your glasses"));
  ASSERT_TRUE(clickButton(dialog, "Close"));
  ASSERT_TRUE(s.settle([] { return !openDialog("No glasses detected"); }));
  EXPECT_EQ(s.currentPage(), home);

  ASSERT_TRUE(clickButton(home->body(), "Refresh"));
  ASSERT_TRUE(s.settle([] { return openDialog("No glasses detected"); }));
  ASSERT_TRUE(clickButton(openDialog("No glasses detected"), "USB Devices"));
  ASSERT_TRUE(s.settle([&] { return qobject_cast<DetectUsbView*>(s.currentPage()); }));
  EXPECT_FALSE(openDialog("No glasses detected"));
}

TEST_F(Home, PluggedInGlassesReplaceThePanelAndConnect) {
  auto* home = open();
  bridge()._glassesUsbListener({kAir});  // the native device stream
  ASSERT_TRUE(s.settle([&] { return home->deviceButtons().size() == 1; }));
  EXPECT_FALSE(home->body()->findChild<QWidget*>("NoGlassesPanel") &&
               home->body()->findChild<QWidget*>("NoGlassesPanel")->isVisibleTo(home->body()));
  EXPECT_TRUE(visibleTexts(home->body()).contains("Select a device to connect"));
  EXPECT_EQ(home->deviceButtons()[0]->text(), "XREAL Air");

  home->deviceButtons()[0]->click();
  ASSERT_TRUE(s.settle([&] { return dashboard() != nullptr; }));
  EXPECT_EQ(dashboard()->device(), kAir);
  EXPECT_EQ(bridge().selectedDevice.get(), kAir);
  EXPECT_EQ(s.navigator->depth(), 1);  // the dashboard replaced the home screen
  EXPECT_TRUE(s.navigator->lastTransitionAnimated());
}

TEST_F(Home, TryingWithoutGlassesTwiceAddsOneVirtualDevice) {
  auto isVirtual = [](const ArDevice& d) { return std::holds_alternative<dt::Virtual>(d.deviceType); };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto* home = open();
    auto* button = buttonLabelled(home->bottomBar(), "Try Without Glasses");
    ASSERT_TRUE(button);
    button->click();
    button->click();  // pressed again before the first press got its answer
    ASSERT_TRUE(s.settle([&] { return dashboard() != nullptr; }));
    ASSERT_TRUE(s.settle([&] { return s.h.ui.bars.empty() && ExternalWaits::count() == 0; }));
    EXPECT_EQ(count(isVirtual), 1);
    EXPECT_TRUE(isVirtual(dashboard()->device()));
    ASSERT_TRUE(bridge().selectedDevice.get());
    EXPECT_TRUE(isVirtual(*bridge().selectedDevice.get()));
  }
}

TEST_F(Home, TheRemoteDeviceAddress) {
  s.h.services->storage.setShouldUseRemoteDevice(true);
  struct Case {
    std::optional<QString> wifi;
    QString address;
  };
  const Case cases[] = {{std::nullopt, "0.0.0.0:4242"}, {QString("192.168.1.20"), "192.168.1.20:4242"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    s.h.services->storage.setShouldUseRemoteDevice(true);
    s.network.address = c.wifi;
    auto* home = open();
    EXPECT_EQ(home->remoteAddress(), c.address);
    LogTail log;
    ASSERT_TRUE(clickButton(home->bottomBar(), "Use With Remote"));
    ASSERT_TRUE(s.settle([] { return openDialog("Remote Device"); }));
    auto* dialog = openDialog("Remote Device");
    EXPECT_EQ(dialogButtons(dialog), (QStringList{"Disable Remote Device", "Ok"}));
    EXPECT_TRUE(visibleTexts(dialog).contains(
        "Use the following address to connect glasses remotely to the app: " + c.address +
        "\nDisable Remote device from settings if not needed"));
    EXPECT_TRUE(log.contains("Remote device address: " + c.address));
    EXPECT_EQ(count([&](const ArDevice& d) {
                return std::holds_alternative<dt::Remote>(d.deviceType) &&
                       std::get<dt::Remote>(d.deviceType).field0 == c.address.toStdString();
              }),
              1);

    // Disabled: stored at once, the bar keeps its button until rebuilt.
    ASSERT_TRUE(clickButton(dialog, "Disable Remote Device"));
    ASSERT_TRUE(s.settle([] { return !openDialog("Remote Device"); }));
    EXPECT_FALSE(s.h.services->storage.shouldUseRemoteDevice());
    EXPECT_TRUE(buttonLabelled(home->bottomBar(), "Use With Remote"));
    EXPECT_EQ(s.currentPage(), home);
  }

  // "Ok" connects the remote device.
  s.h.services->storage.setShouldUseRemoteDevice(true);
  auto* home = open();
  ASSERT_TRUE(clickButton(home->bottomBar(), "Use With Remote"));
  ASSERT_TRUE(s.settle([] { return openDialog("Remote Device"); }));
  ASSERT_TRUE(clickButton(openDialog("Remote Device"), "Ok"));
  ASSERT_TRUE(s.settle([&] { return dashboard() != nullptr; }));
  EXPECT_FALSE(openDialog("Remote Device"));
  EXPECT_TRUE(std::holds_alternative<dt::Remote>(dashboard()->device().deviceType));
  EXPECT_EQ(bridge().selectedDevice.get(), dashboard()->device());
}

TEST_F(Home, TheBottomBarFollowsTheSettingWhenShownAgain) {
  auto* home = open();
  EXPECT_TRUE(buttonLabelled(home->bottomBar(), "Try Without Glasses"));
  home->settingsButton()->click();
  ASSERT_TRUE(s.settle([&] { return s.currentPage() != home; }));
  s.h.services->storage.setShouldUseRemoteDevice(true);
  s.navigator->pop();
  ASSERT_TRUE(s.settle([&] { return buttonLabelled(home->bottomBar(), "Use With Remote") != nullptr; }));
  EXPECT_FALSE(buttonLabelled(home->bottomBar(), "Try Without Glasses"));

  ASSERT_TRUE(clickButton(home->bottomBar(), "More"));
  ASSERT_TRUE(s.settle([&] { return qobject_cast<MoreDashboard*>(s.currentPage()); }));
  auto* more = qobject_cast<MoreDashboard*>(s.currentPage());
  ASSERT_EQ(more->cards().size(), 1);
  EXPECT_EQ(more->cards()[0]->title(), "Gamepad Server");
  EXPECT_EQ(more->cards()[0]->subtitle(), "Set up a gamepad server to connect your remote gamepad");
  more->closeButton()->click();
  ASSERT_TRUE(s.settle([&] { return s.currentPage() == home; }));
}

TEST_F(Home, MissingUsbRulesAreOfferedThroughPkexecOrByHand) {
  EXPECT_FALSE(buttonLabelled(open()->body(), "Install/Update USB Udev Rules"));  // installed

  s.permissions.udevRules = false;
  auto* home = open();
  ASSERT_TRUE(buttonLabelled(home->body(), "Install/Update USB Udev Rules"));
  EXPECT_TRUE(visibleTexts(home->body())
                  .contains("To access USB devices, udev rules need to be installed. Please reconnect your glasses "
                            "once the rules are installed."));
  LinuxRuleManager rules(s.h.services->files, s.runner);
  const QString rulesCopy = rules.rulesFile();

  struct Case {
    const char* name;
    int whichExit;
    int pkexecExit;
    bool shipped;  // the application's copy of the rules exists
    bool installed;
  };
  const Case cases[] = {
      {"no pkexec", 1, 0, true, false},
      {"pkexec refused", 0, 126, true, false},
      {"no copy of the rules", 0, 0, false, false},
      {"installed", 0, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(rulesCopy);
    if (c.shipped) {
      QDir().mkpath(QFileInfo(rulesCopy).absolutePath());
      QFile f(rulesCopy);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    s.runner.calls.clear();
    s.runner.answer = [&](const ScriptedRunner::Call& call) -> Result<ProcessOutput> {
      return ProcessOutput{call.program == "which" ? c.whichExit : c.pkexecExit, {}, {}};
    };
    s.h.ui.bars.clear();
    ASSERT_TRUE(clickButton(home->body(), "Install/Update USB Udev Rules"));
    if (c.installed) {
      ASSERT_TRUE(s.settle([&] { return !s.h.ui.texts("success").isEmpty(); }));
      EXPECT_EQ(s.h.ui.texts("success"), QStringList{"Updating Rules please refresh"});
      ASSERT_FALSE(s.h.ui.indicators.empty());
      EXPECT_TRUE(s.h.ui.indicators.back()->isClosed());
      EXPECT_EQ(s.runner.calls.back().program, "pkexec");
      EXPECT_FALSE(openDialog("Install USB Udev Rules"));
      continue;
    }
    ASSERT_TRUE(s.settle([] { return openDialog("Install USB Udev Rules"); }));
    auto* dialog = openDialog("Install USB Udev Rules");
    EXPECT_EQ(dialogButtons(dialog), (QStringList{"Cancel", "Copy"}));
    EXPECT_TRUE(visibleTexts(dialog).contains("Run this command in terminal as root:\n\n" +
                                              rules.manualRulesInstallCommand()));
    for (const auto& call : s.runner.calls) EXPECT_NE(call.arguments.value(0), "bash");
    ASSERT_TRUE(clickButton(dialog, "Copy"));
    ASSERT_TRUE(s.settle([] { return !openDialog("Install USB Udev Rules"); }));
    EXPECT_EQ(QApplication::clipboard()->text(), rules.manualRulesInstallCommand());
  }
}

}  // namespace
}  // namespace kx::app
