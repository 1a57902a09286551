// The workspace screen: choosing the glasses display, the page's frame,
// the renderer's errors, leaving the device, and the monitor selection page.

#include <QLabel>
#include <QPointer>

#include "app_ui/navigator.hpp"
#include "workspace/ar_view.hpp"
#include "workspace_fixture.hpp"

namespace kx::app {
namespace {

using namespace test;

class ArViewTest : public WorkspaceTest {
 protected:
  ArView* open(bool advanced = false) { return s.show(new ArView(ctx(), glasses, advanced)); }
  QString storedDisplayKey() const { return "glasses_" + QString::number(glasses.productId); }
};

TEST_F(ArViewTest, TheMonitorListShowsEachWindowAndATapChoosesItById) {
  auto* view = open();
  ASSERT_NE(view->selectionCard(), nullptr);
  EXPECT_EQ(view->titleLabel()->text(), "Air 2 connected");
  EXPECT_EQ(view->subtitleButton(), nullptr);
  // The card's own reading of the monitors is over before the test's list
  // goes in.
  ASSERT_TRUE(s.h.await(bridge().refreshAvailableMonitors()));
  ASSERT_TRUE(drain());

  bridge().availableMonitors.set({displayWindow(11, "Desk", 1920, 1080, 60, true),
                                  displayWindow(12, "Twin", 2560, 1440, 59.5f),
                                  displayWindow(13, "Twin", 1280, 720, 144),
                                  pickedWindow(14, "Browser", 800, 600)});
  auto rows = view->selectionCard()->rows();
  ASSERT_EQ(rows.size(), 4);
  struct Row {
    QString title, subtitle;
    bool primary;
  };
  const Row expected[] = {{"Desk", "1920x1080 @ 60.0Hz", true},
                          {"Twin", "2560x1440 @ 59.5Hz", false},
                          {"Twin", "1280x720 @ 144.0Hz", false},
                          {"Browser", "800x600 @ 60.0Hz", false}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]->title(), expected[i].title);
    EXPECT_EQ(rows[i]->subtitle(), expected[i].subtitle);
    EXPECT_EQ(rows[i]->showsPrimaryBadge(), expected[i].primary);
  }

  // The second "Twin" is the one chosen.
  tap(rows[2]);
  ASSERT_TRUE(bridge().selectedMonitor.get());
  EXPECT_EQ(bridge().selectedMonitor.get()->id, 13u);
  EXPECT_EQ(storage().getSelectedDisplayId(glasses.productId), std::optional<qint64>(13));
  ASSERT_NE(view->glassesConnected(), nullptr);
  EXPECT_EQ(view->selectionCard(), nullptr);
  ASSERT_NE(view->subtitleButton(), nullptr);
  EXPECT_EQ(view->subtitleButton()->text(), "ZiVivaz Desktop: Twin");
}

TEST_F(ArViewTest, TheGlassesDisplayIsTheStoredOneElseOneNamedLikeGlasses) {
  const auto monitors = std::vector<RenderingWindow>{displayWindow(21, "Office", 1920, 1080, 60, true),
                                                     displayWindow(22, "XREAL Air 2 Pro", 1920, 1080)};
  struct Case {
    const char* name;
    std::optional<qint64> stored;
    QStringList known;
    std::optional<std::uint32_t> chosen;
  };
  const Case cases[] = {
      {"stored and present", 21, {"xreal"}, 21},
      {"stored but gone, found by name", 99, {"nothing", "Xreal"}, 22},
      {"nothing stored, found by name", std::nullopt, {"AIR 2"}, 22},
      {"stored but gone, no name matches", 99, {"rokid"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge().selectedMonitor.set(displayWindow(21, "Office", 1920, 1080, 60, true));
    bridge().availableMonitors.set(monitors);
    bridge().knownMonitorNames = c.known;
    storage().setSelectedDisplayId(glasses.productId, c.stored);
    LogTail log;
    auto* view = open();
    ASSERT_EQ(bridge().selectedMonitor.get().has_value(), c.chosen.has_value());
    if (c.chosen) {
      EXPECT_EQ(bridge().selectedMonitor.get()->id, *c.chosen);
      EXPECT_NE(view->glassesConnected(), nullptr);
      EXPECT_EQ(log.contains("Auto identified monitor: XREAL Air 2 Pro"), *c.chosen == 22u && c.stored != 21);
    } else {
      EXPECT_NE(view->selectionCard(), nullptr);
    }
    // Whatever the answer, the device is counted once per opening.
    s.navigator->go(new QLabel("elsewhere"), false);
    ASSERT_TRUE(drain());
  }
}

TEST_F(ArViewTest, TappingTheSubtitleForgetsTheDisplayButKeepsTheRenderer) {
  const auto output = glassesOutput();
  storage().setSelectedDisplayId(glasses.productId, output.id);
  connectRenderer();
  auto* view = open();
  ASSERT_NE(view->subtitleButton(), nullptr);
  EXPECT_EQ(view->subtitleButton()->text(), "ZiVivaz Desktop: " + QString::fromStdString(output.friendlyName));
  ASSERT_NE(view->glassesConnected(), nullptr);

  view->subtitleButton()->click();
  EXPECT_FALSE(bridge().selectedMonitor.get());
  EXPECT_FALSE(storage().getSelectedDisplayId(glasses.productId));
  EXPECT_NE(view->selectionCard(), nullptr);
  EXPECT_EQ(view->subtitleButton(), nullptr);
  ASSERT_TRUE(drain());
  EXPECT_TRUE(z().isConnected.get());

  // The settings screen goes above the page, which stays with its renderer.
  view->settingsButton()->click();
  ASSERT_TRUE(s.settle([&] { return s.currentPage() && s.currentPage()->objectName() == "SettingsView"; }));
  EXPECT_TRUE(s.navigator->contains(view));
  s.navigator->pop();
  ASSERT_TRUE(s.settle([&] { return s.currentPage() == view; }));
  EXPECT_TRUE(z().isConnected.get());

  // Leaving the page stops the renderer.
  s.navigator->go(new QLabel("elsewhere"), false);
  ASSERT_TRUE(s.settle([&] { return !z().isConnected.get() && z().liveRendererCount() == 0; }));
}

TEST_F(ArViewTest, TheModeIsTheCallersAndIsStored) {
  bridge().availableMonitors.set({displayWindow(31, "Glasses", 1920, 1080)});
  storage().setSelectedDisplayId(glasses.productId, 31);
  for (bool advanced : {false, true, false}) {
    SCOPED_TRACE(advanced);
    storage().setIsAdvancedSetup(!advanced);
    auto* view = open(advanced);
    auto* connected = view->glassesConnected();
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(storage().isAdvancedSetup(), advanced);
    EXPECT_EQ(connected->basicSetup() != nullptr, !advanced);
    EXPECT_EQ(connected->advancedSetup() != nullptr, advanced);
    // The setups switch to each other and store the mode.
    if (advanced)
      connected->advancedSetup()->basicButton()->click();
    else
      connected->basicSetup()->advancedButton()->click();
    EXPECT_EQ(storage().isAdvancedSetup(), !advanced);
    EXPECT_EQ(connected->advancedSetup() != nullptr, !advanced);
    ASSERT_TRUE(drain());
  }
}

TEST_F(ArViewTest, CalibrationShowsItsCard) {
  bridge().availableMonitors.set({displayWindow(31, "Glasses", 1920, 1080)});
  auto* view = open();
  EXPECT_EQ(view->calibratingCard(), nullptr);
  z().isCalibrating.set(true);
  ASSERT_NE(view->calibratingCard(), nullptr);
  const QStringList texts = visibleTexts(view->calibratingCard());
  EXPECT_TRUE(texts.contains("Calibrating..."));
  EXPECT_TRUE(texts.contains("Please keep your glasses on flat surface"));
  z().isCalibrating.set(false);
  EXPECT_EQ(view->calibratingCard(), nullptr);
}

TEST_F(ArViewTest, TheRenderersErrorsAreShownWhereverTheUserIsAboveIt) {
  // Calibrating without glasses: the renderer's bridge has ended, and the
  // renderer says so in the glasses' error message.
  namespace cm = bridge::client_message;
  namespace fe = bridge::fusion_event;
  const auto rendererSays = [&](std::string text) {
    z()._handleClientMessage(cm::GlassesFusionEvent{fe::Error{std::move(text)}});
  };
  bridge().availableMonitors.set({displayWindow(31, "Glasses", 1920, 1080)});
  auto* view = open();
  const auto shows = [&](const QString& text) {
    return s.settle([&] { return s.h.ui.texts("error") == QStringList{text}; });
  };
  rendererSays("Calibration failed: no glasses are connected");
  EXPECT_TRUE(shows("Calibration failed: no glasses are connected"));

  // Under the settings page too.
  s.h.ui.bars.clear();
  view->settingsButton()->click();
  ASSERT_TRUE(s.settle([&] { return s.currentPage() != view; }));
  rendererSays("GlassesError: Glasses not found");
  EXPECT_TRUE(shows("GlassesError: Glasses not found"));

  // Other events are not errors; without the workspace nothing is shown.
  s.h.ui.bars.clear();
  z()._handleClientMessage(cm::GlassesFusionEvent{fe::CalibrationProgress{0.5f}});
  QPointer<ArView> left(view);
  s.navigator->go(new QWidget());
  ASSERT_TRUE(s.settle([&] { return left.isNull(); }));
  int delivered = 0;
  auto probe = z().fusionEvents().listen([&](const FusionEvent&) { ++delivered; });
  rendererSays("GlassesError: Glasses not found");
  ASSERT_TRUE(s.settle([&] { return delivered == 1; }));
  EXPECT_TRUE(s.h.ui.bars.empty());
}

TEST_F(ArViewTest, DisconnectAndUnpluggingGoHome) {
  bridge().availableMonitors.set({displayWindow(31, "Glasses", 1920, 1080)});
  auto* view = open();
  LogTail log;
  view->disconnectButton()->click();
  EXPECT_EQ(s.h.navigation.homes, std::vector<bool>{false});
  EXPECT_TRUE(log.contains("Disconnecting Device Air 2"));
  // The selection is cleared after that frame, which is no second leave.
  ASSERT_TRUE(s.settle([&] { return !bridge().selectedDevice.get(); }));
  EXPECT_FALSE(bridge().selectedMonitor.get());
  EXPECT_EQ(s.h.navigation.homes.size(), 1u);

  // Another device becoming the selected one leaves at once.
  bridge().selectedDevice.set(glasses);
  s.h.navigation.homes.clear();
  open();
  ArDevice other = glasses;
  other.id = "glasses-2";
  LogTail unplugged;
  bridge().selectedDevice.set(other);
  EXPECT_EQ(s.h.navigation.homes, std::vector<bool>{false});
  EXPECT_TRUE(unplugged.contains("Selected device disconnected"));
}

TEST_F(ArViewTest, TheScreensAreOpenedByName) {
  InAppRouter router(*s.navigator, "1.0");
  registerWorkspaceScreens(router, ctx());
  FeatureScreenArgs args;
  EXPECT_EQ(ctx().features.build(FeatureScreens::kArView, args), nullptr);  // no device
  args.device = glasses;
  args.isAdvancedSetup = true;
  bridge().availableMonitors.set({displayWindow(31, "Glasses", 1920, 1080)});
  storage().setSelectedDisplayId(glasses.productId, 31);
  auto* view = qobject_cast<ArView*>(ctx().features.build(FeatureScreens::kArView, args));
  ASSERT_NE(view, nullptr);
  s.show(view);
  EXPECT_EQ(view->device(), glasses);
  ASSERT_NE(view->glassesConnected(), nullptr);
  EXPECT_TRUE(view->glassesConnected()->isAdvancedSetup());

  ASSERT_TRUE(router.pushNamed("add-virtual-displays"));
  EXPECT_NE(qobject_cast<AddVirtualDisplays*>(s.currentPage()), nullptr);
}

TEST_F(ArViewTest, TheMonitorSelectionPageReturnsTheChosenWindow) {
  auto* below = s.show(new QLabel("below"));
  (void)below;
  auto* page = new MonitorSelectionView(ctx(), glasses, QString("Select display for SteamVR"));
  std::optional<Navigator::Outcome> outcome;
  s.navigator->push(page, false).then([&](Navigator::Outcome o) { outcome = std::move(o); });
  EXPECT_TRUE(visibleTexts(page).contains("Select display for SteamVR"));
  ASSERT_TRUE(s.h.await(bridge().refreshAvailableMonitors()));
  ASSERT_TRUE(drain());
  bridge().availableMonitors.set({displayWindow(41, "Left", 1920, 1080), displayWindow(42, "Right", 1920, 1080)});
  auto rows = page->card()->rows();
  ASSERT_EQ(rows.size(), 2);
  tap(rows[1]);
  ASSERT_TRUE(s.settle([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ((*outcome)->value<RenderingWindow>().id, 42u);
  EXPECT_EQ(storage().getSelectedDisplayId(glasses.productId), std::optional<qint64>(42));
  EXPECT_EQ(bridge().selectedMonitor.get()->id, 42u);

  // Without a title the page asks in the card's words; back returns none.
  auto* plain = new MonitorSelectionView(ctx(), glasses);
  std::optional<Navigator::Outcome> back;
  s.navigator->push(plain, false).then([&](Navigator::Outcome o) { back = std::move(o); });
  EXPECT_EQ(visibleTexts(plain).count("Choose Desktop to use for Smart Glasses"), 2);
  s.navigator->pop();
  ASSERT_TRUE(s.settle([&] { return back.has_value(); }));
  EXPECT_FALSE(back->has_value());
}

}  // namespace
}  // namespace kx::app
