// The display setups of the workspace screen: the fixed layouts with their
// preview and resolutions, the launch button, the free setup's desktops and
// saved setups, and the add-desktop screen.

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <fstream>

#include "app_common/text.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/theme.hpp"
#include "common_qor/display_setup.hpp"
#include "common_qor/json/json.hpp"
#include "workspace/ar_view.hpp"
#include "workspace_fixture.hpp"

namespace kx::app {
namespace {

using namespace test;
using L = DisplayFixedSetupType;

// --- layouts and resolutions ------------------------------------------------------------

TEST(FixedLayouts, NamesAndPreviewCells) {
  QStringList names;
  for (auto l : allFixedLayouts()) names << displayName(l);
  EXPECT_EQ(names, (QStringList{"UltraWide 21:9", "Single", "1x2", "1x3", "2x1", "2x2", "2x3", "3x2", "3x1", "3x3"}));
  EXPECT_EQ(layoutNamed("g2x3"), L::g2x3);
  EXPECT_EQ(layoutNamed("g9x9"), std::nullopt);

  // 2x3 on the 120 x 80 box: two rows of three 40 x 40 cells, row by row.
  const auto cells = gridPreviewRects(L::g2x3, QSizeF(120, 80));
  const std::vector<QRectF> expected = {QRectF(0, 0, 40, 40),  QRectF(40, 0, 40, 40),  QRectF(80, 0, 40, 40),
                                        QRectF(0, 40, 40, 40), QRectF(40, 40, 40, 40), QRectF(80, 40, 40, 40)};
  EXPECT_EQ(cells, expected);
  // The ultrawide strip is 2.33 times as wide as high, centred, and kept
  // inside the canvas.
  EXPECT_EQ(gridPreviewRects(L::ultrawide219, QSizeF(300, 80)), std::vector<QRectF>{QRectF(56.8, 0, 186.4, 80)});
  EXPECT_EQ(gridPreviewRects(L::ultrawide219, QSizeF(160, 80)), std::vector<QRectF>{QRectF(0, 0, 160, 80)});
  EXPECT_EQ(gridPreviewSize(L::ultrawide219), QSizeF(160, 80));
  EXPECT_EQ(gridPreviewSize(L::g3x3), QSizeF(120, 80));
}

TEST(FixedLayouts, ThePreviewFillsCellsAndOutlinesThemLighter) {
  GridPreview preview(L::g2x3);
  QImage image(preview.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  preview.render(&image);
  const QColor fill = image.pixelColor(20, 20);  // inside the first cell
  EXPECT_NE(fill, QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(60, 60), fill);              // inside the fifth cell
  EXPECT_GT(image.pixelColor(40, 20).lightness(), fill.lightness());  // the line between two cells
}

TEST(Resolutions, TheOptionsAndTheirTexts) {
  const auto& options = VirtualDisplayResolution::options();
  ASSERT_EQ(options.size(), 22u);
  EXPECT_EQ(options.front().entryText(), "4096x2160 (DCI 4K 1.90:1)");
  EXPECT_EQ(options.back().entryText(), "1280x720 (HD 16:9)");
  EXPECT_EQ(options[5].compositeKey(), "3240x2160-3K-3:2");
  EXPECT_EQ(options[5].refreshRates, std::vector<int>{60});
  EXPECT_EQ(options[13].refreshRates, (std::vector<int>{60, 144, 240}));
  for (const auto& o : options) EXPECT_EQ(VirtualDisplayResolution::withKey(o.compositeKey()), o);
  VirtualDisplayResolution bare{800, 600, "", "4:3", {60}};
  EXPECT_EQ(bare.entryText(), "800x600");
  EXPECT_EQ(bare.compositeKey(), "800x600--4:3");

  struct Rate {
    double value;
    const char* text;
  };
  for (const auto& r : {Rate{60, "60.0"}, Rate{59.5, "59.5"}, Rate{144, "144.0"}, Rate{double(59.94f), "59.939998626708984"}})
    EXPECT_EQ(shortestDecimal(r.value), r.text) << r.text;
}

// --- fixed setup -------------------------------------------------------------------------------

class BasicSetup : public WorkspaceTest {
 protected:
  DisplayBasicSetup* open() {
    auto* view = s.show(new DisplayBasicSetup(ctx(), glasses, [this] { ++switches; }));
    // The picker reports its choice after the first frame.
    QTest::qWait(0);
    EXPECT_TRUE(drain());
    return view;
  }
  int switches = 0;
};

TEST_F(BasicSetup, StoredChoicesThatNameNothingFallBack) {
  struct Case {
    std::optional<QString> layout, resolution;
    L selected;
    QString entry;
    std::pair<std::uint32_t, std::uint32_t> size;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, L::single, "1920x1080 (FHD 16:9)", {1920, 1080}},
      {"g9x9", "1234x5-Odd-1:1", L::single, "1920x1080 (FHD 16:9)", {1920, 1080}},
      {"g2x3", "2560x1080-UltraWide-21:9", L::g2x3, "2560x1080 (UltraWide 21:9)", {2560, 1080}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.toStdString());
    storage().removeKey("selectedLayout");
    storage().removeKey("lastSelectedResolution");
    if (c.layout) storage().store().set("selectedLayout", *c.layout);
    if (c.resolution) storage().store().set("lastSelectedResolution", *c.resolution);
    auto* view = open();
    EXPECT_EQ(view->selectedLayout(), c.selected);
    for (auto* tile : view->tiles()) EXPECT_EQ(tile->isSelected(), tile->layout() == c.selected);
    EXPECT_EQ(view->resolutionPicker()->comboBox()->currentText(), c.entry);
    EXPECT_EQ(view->resolutionPicker()->comboBox()->count(), 22);
    EXPECT_EQ(view->chosenSize(), c.size);
  }
}

TEST_F(BasicSetup, TilesAndResolutionsAreChosenAndStored) {
  auto* view = open();
  auto tiles = view->tiles();
  ASSERT_EQ(tiles.size(), 10);
  auto* g1x2 = *std::find_if(tiles.begin(), tiles.end(), [](auto* t) { return t->layout() == L::g1x2; });
  tap(g1x2);
  EXPECT_EQ(view->selectedLayout(), L::g1x2);
  EXPECT_TRUE(g1x2->isSelected());
  EXPECT_EQ(storage().selectedLayout(), L::g1x2);
  EXPECT_EQ(std::count_if(tiles.begin(), tiles.end(), [](auto* t) { return t->isSelected(); }), 1);

  auto* combo = view->resolutionPicker()->comboBox();
  combo->setCurrentIndex(11);
  emit combo->activated(11);  // "2560x1440 (2K 16:9)"
  EXPECT_EQ(view->chosenSize(), (std::pair<std::uint32_t, std::uint32_t>{2560, 1440}));
  EXPECT_EQ(storage().lastSelectedResolutionKey(), std::optional<QString>("2560x1440-2K-16:9"));

  // The add-desktop screen starts from the same choice.
  auto* add = s.show(new AddVirtualDisplays(ctx()));
  QTest::qWait(0);
  ASSERT_TRUE(add->resolution());
  EXPECT_EQ(add->resolution()->compositeKey(), "2560x1440-2K-16:9");

  // The native 3DoF switch is offered only to glasses that have it.
  view = open();
  EXPECT_FALSE(view->supportsNative3Dof());
  EXPECT_FALSE(view->native3DofSwitch()->isVisibleTo(view));
  view->advancedButton()->click();
  EXPECT_EQ(switches, 1);

  // XREAL One glasses track the head themselves; the choice is kept per
  // glasses model.
  ArDevice one = glasses;
  one.productId = 0x0436;
  auto* oneView = s.show(new DisplayBasicSetup(ctx(), one, {}));
  ASSERT_TRUE(s.settle([&] { return oneView->supportsNative3Dof(); }));
  EXPECT_TRUE(oneView->native3DofSwitch()->isVisibleTo(oneView));
  EXPECT_FALSE(oneView->useNative3Dof());
  oneView->native3DofSwitch()->click();
  EXPECT_TRUE(oneView->useNative3Dof());
  EXPECT_TRUE(storage().getUseNative3Dof(0x0436));
  EXPECT_FALSE(storage().getUseNative3Dof(glasses.productId));
  EXPECT_TRUE(s.show(new DisplayBasicSetup(ctx(), one, {}))->useNative3Dof());
}

// --- launch button -------------------------------------------------------------------------------

class LaunchButton : public WorkspaceTest {
 protected:
  ConnectZiVivazButton* open(std::optional<ArDevice> device, bool native3Dof) {
    return s.show(new ConnectZiVivazButton(
        ctx(),
        [this] {
          ++launches;
          return Task<void>::ready();
        },
        [this] { ++tooltipsDone; }, std::move(device), native3Dof));
  }
  /// Presses the button and answers the hint titled `title` with `answer`
  /// (none: no hint expected).
  void launchWith(ConnectZiVivazButton* button, const QString& title, std::optional<QString> answer) {
    const int before = launches;
    button->button()->click();
    if (answer) {
      ASSERT_TRUE(waitFor([&] { return openDialog(title) != nullptr; }));
      QDialog* dialog = openDialog(title);
      EXPECT_EQ(dialogButtons(dialog), (QStringList{"Don't show again", "Ok"}));
      EXPECT_EQ(launches, before);
      ASSERT_TRUE(clickButton(dialog, *answer));
    }
    ASSERT_TRUE(s.settle([&] { return launches == before + 1; }));
    EXPECT_EQ(openDialog(title), nullptr);
  }
  int launches = 0, tooltipsDone = 0;
};

TEST_F(LaunchButton, TheHintComesBeforeEachLaunchUntilSilenced) {
  struct Case {
    const char* name;
    std::optional<ArDevice> device;
    bool native3Dof;
    QString title, key;
  };
  ArDevice selected = glasses;
  selected.vendorId = 0x1111;
  bridge().selectedDevice.set(selected);
  const Case cases[] = {
      // The calibration hint is keyed by the selected device's vendor.
      {"calibration", glasses, false, "Calibrate", "calibrate_4369"},
      {"native 3DoF", glasses, true, "Native 3DOF Setup", "native_3dof_13080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* button = open(c.device, c.native3Dof);
    EXPECT_EQ(button->button()->text(), "Launch");
    launchWith(button, c.title, "Ok");
    launchWith(button, c.title, "Ok");
    launchWith(button, c.title, "Don't show again");
    EXPECT_FALSE(storage().canShowInfoDialog(c.key));
    LogTail log;
    launchWith(button, c.title, std::nullopt);
    EXPECT_TRUE(log.contains("No need to show " + c.key + " dialog"));
  }
}

TEST_F(LaunchButton, LabelAndPressFollowTheRenderer) {
  auto* button = open(std::nullopt, false);
  // The one-time hint is over at once when it was shown before.
  storage().setCanShowTooltip("connect_ar_space_button", false);
  ASSERT_TRUE(s.settle([&] { return tooltipsDone == 1; }));

  // Starting: a spinner; a press cancels the start.
  z().isStarting.set(true);
  EXPECT_EQ(button->button()->text(), "");
  EXPECT_TRUE(button->spinner()->isVisibleTo(button));
  button->button()->click();
  ASSERT_TRUE(s.settle([&] { return !z().isStarting.get(); }));
  EXPECT_EQ(s.h.ui.texts("error"), QStringList{"ZiVivaz disconnected"});
  EXPECT_EQ(button->button()->text(), "Launch");
  EXPECT_FALSE(button->spinner()->isVisibleTo(button));

  // Connected without desktops: the renderer keeps running.
  z().isConnected.set(true);
  EXPECT_EQ(button->button()->text(), "Disconnect");
  bridge().ziVivazRenderingWindows.set({});
  button->button()->click();
  ASSERT_TRUE(drain());
  EXPECT_EQ(s.h.ui.texts("error").last(), "Please add a desktop first");
  EXPECT_TRUE(z().isConnected.get());

  // Connected with desktops: a press stops it.
  bridge().ziVivazRenderingWindows.set({displayWindow(5, "Desk", 1920, 1080)});
  button->button()->click();
  ASSERT_TRUE(s.settle([&] { return !z().isConnected.get(); }));
  EXPECT_EQ(button->button()->text(), "Launch");
  EXPECT_EQ(launches, 0);
}

// --- free setup ------------------------------------------------------------------------------------

class AdvancedSetup : public WorkspaceTest {};

/// The folder of the renderer's stored values.
Task<std::optional<std::string>> storageFolder() {
  auto folder = co_await bridge::baseStorageDirectory();
  if (!folder) co_return std::nullopt;
  co_return *folder;
}

TEST_F(AdvancedSetup, SwitchesAndRenderSettingsReachTheRenderer) {
  const auto output = glassesOutput();
  bridge().setSelectedDisplayForGlasses(glasses, output);
  const auto desk = addDesktop("Virtual Desktop 1");
  connectRenderer();
  auto* view = s.show(new DisplayAdvancedSetup(ctx(), bridge().ziVivazRenderingWindows.get(), {}, glasses));
  ASSERT_NE(view->monitorItems(), nullptr);
  auto tiles = view->monitorItems()->tiles();
  ASSERT_EQ(tiles.size(), 1);
  EXPECT_EQ(tiles[0]->detailText(), QString::fromUtf8("1920x1080 @60.0Hz ( Rendering: 1080p @60Hz ) \u270E"));
  auto current = [&] {
    for (const auto& m : bridge().availableMonitors.get())
      if (m.id == desk.id) return m;
    return RenderingWindow{};
  };
  const bool wasOn = current().properties.enabled;

  // Each change stores the desktop and sends it: Activate while on,
  // Deactivate while off (a rate change of a desktop that is off too).
  tiles[0]->enabledSwitch()->setChecked(!wasOn);
  tiles[0]->enabledSwitch()->setChecked(wasOn);
  ASSERT_TRUE(waitFor([&] { return renderer.lines().size() >= 2; }));
  // The desktop a line sends under `kind`, empty when it is another message.
  const auto sent = [](const QString& line, const QString& kind) {
    return QJsonDocument::fromJson(line.toUtf8()).object().value(kind).toObject();
  };
  const QString first = wasOn ? "Deactivate" : "Activate", second = wasOn ? "Activate" : "Deactivate";
  EXPECT_EQ(sent(renderer.lines()[0], first).value("id").toInteger(-1), desk.id) << renderer.lines()[0].toStdString();
  EXPECT_EQ(sent(renderer.lines()[1], second).value("id").toInteger(-1), desk.id) << renderer.lines()[1].toStdString();

  if (wasOn) tiles[0]->enabledSwitch()->setChecked(false);
  ASSERT_FALSE(current().properties.enabled);
  ASSERT_TRUE(drain());
  view->setDesktops(bridge().ziVivazRenderingWindows.get());
  tiles = view->monitorItems()->tiles();
  ASSERT_EQ(tiles.size(), 1);
  tiles[0]->expandButton()->click();
  EXPECT_TRUE(tiles[0]->fpsBox()->isVisibleTo(tiles[0]));
  QStringList fps;
  for (int i = 0; i < tiles[0]->fpsBox()->count(); ++i) fps << tiles[0]->fpsBox()->itemText(i);
  EXPECT_EQ(fps, (QStringList{"30", "60", "75", "90", "120"}));
  const int before = static_cast<int>(renderer.lines().size());
  emit tiles[0]->fpsBox()->activated(3);
  ASSERT_TRUE(waitFor([&] { return renderer.lines().size() > before; }));
  const QJsonObject deactivate = sent(renderer.lines().last(), "Deactivate");
  EXPECT_EQ(deactivate.value("id").toInteger(-1), desk.id) << renderer.lines().last().toStdString();
  EXPECT_EQ(deactivate.value("properties").toObject().value("capture_fps").toString(), "F90")
      << renderer.lines().last().toStdString();
  EXPECT_EQ(current().properties.captureFps, Fps::f90);
  EXPECT_FALSE(current().properties.enabled);
}

TEST_F(AdvancedSetup, ATileClonesAndRemovesItsDesktop) {
  bridge().setSelectedDisplayForGlasses(glasses, glassesOutput());
  addDesktop("Work", 1280, 720);
  auto named = [&](const QString& name) -> std::optional<RenderingWindow> {
    for (const auto& m : bridge().availableMonitors.get())
      if (toQ(m.friendlyName) == name) return m;
    return std::nullopt;
  };
  auto* view = s.show(new DisplayAdvancedSetup(ctx(), bridge().ziVivazRenderingWindows.get(), {}, glasses));
  ASSERT_EQ(view->monitorItems()->tiles().size(), 1);
  view->monitorItems()->tiles()[0]->cloneButton()->click();
  ASSERT_TRUE(s.settle([&] { return named("Work 1").has_value(); }));
  EXPECT_EQ(named("Work 1")->width, 1280u);
  EXPECT_EQ(named("Work 1")->height, 720u);
  ASSERT_TRUE(drain());
  ASSERT_EQ(s.h.ui.indicators.size(), 1u);
  EXPECT_TRUE(s.h.ui.indicators[0]->isClosed());

  view->setDesktops(bridge().ziVivazRenderingWindows.get());
  auto tiles = view->monitorItems()->tiles();
  ASSERT_EQ(tiles.size(), 2);
  tiles[1]->removeButton()->click();
  ASSERT_TRUE(s.settle([&] { return !named("Work 1") && ExternalWaits::count() == 0; }));
  EXPECT_TRUE(named("Work"));

  // A copy the desktop cannot hold fails with the driver's reason.
  auto* huge = new MonitorTile(ctx(), displayWindow(77, "Huge", 60000, 60000), view);
  huge->cloneButton()->click();
  ASSERT_TRUE(s.settle([&] { return !s.h.ui.texts("error").isEmpty(); }));
  EXPECT_TRUE(s.h.ui.texts("error").last().startsWith("Failed to copy monitor, try again: Failed to add virtual display"))
      << s.h.ui.texts("error").join("; ").toStdString();
  EXPECT_FALSE(named("Huge 1"));
  EXPECT_TRUE(s.h.ui.indicators.back()->isClosed());
}

TEST_F(AdvancedSetup, TheSetupsTooltipFollowsTheLaunchButtonsUnlessTheWindowCloses) {
  auto* view = s.show(new DisplayAdvancedSetup(ctx(), {}, {}, glasses));
  auto* launch = view->launchButton()->tooltipController();
  ASSERT_TRUE(s.settle([&] { return launch->bubble() && launch->bubble()->isVisible(); }));
  EXPECT_FALSE(view->basicTooltip()->bubble());
  // The user closes the first hint: the next one shows under "Basic".
  launch->bubble()->hide();
  EXPECT_FALSE(storage().canShowTooltip("connect_ar_space_button"));
  ASSERT_TRUE(s.settle([&] { return view->basicTooltip()->bubble() && view->basicTooltip()->bubble()->isVisible(); }));

  // A window closing with the first hint on screen shows no second one.
  // (The setup left with its hint on screen: that hint has been seen.)
  s.show(new QLabel("elsewhere"));
  ASSERT_TRUE(s.settle([&] { return !storage().canShowTooltip("basic_button"); }));
  storage().setCanShowTooltip("connect_ar_space_button", true);
  storage().setCanShowTooltip("basic_button", true);
  view = s.show(new DisplayAdvancedSetup(ctx(), {}, {}, glasses));
  launch = view->launchButton()->tooltipController();
  ASSERT_TRUE(s.settle([&] { return launch->bubble() && launch->bubble()->isVisible(); }));
  s.window->close();
  QTest::qWait(0);
  EXPECT_FALSE(view->basicTooltip()->bubble());
  EXPECT_TRUE(storage().canShowTooltip("basic_button"));
}

TEST_F(AdvancedSetup, LaunchStartsTheFreeSetupOrTheChosenSavedSetup) {
  storage().setGpuBackendPreference(GpuBackendPreference::Dx12);
  bridge().setSelectedDisplayForGlasses(glasses, glassesOutput());
  const auto desk = addDesktop("Virtual Desktop 1", 1280, 720);
  auto* view = s.show(new DisplayAdvancedSetup(ctx(), bridge().ziVivazRenderingWindows.get(), {}, glasses));
  auto startRecord = [&](std::size_t run) {
    auto runs = s.h.waitForRendererRuns(run);
    EXPECT_EQ(runs.size(), run);
    if (runs.size() != run || runs.back().value(0) != "--json") return json::Value();
    auto v = json::from_str<json::Value>(runs.back().value(1).toStdString());
    return v ? *v : json::Value();
  };
  auto monitorIds = [](const json::Value& record) {
    std::vector<std::uint64_t> out;
    if (const auto* list = record.find("initial_rendering_monitors"); list && list->as_array())
      for (const auto& m : *list->as_array()) out.push_back(m.find("id")->as_u64().value_or(0));
    return out;
  };

  ASSERT_TRUE(s.h.await(view->connectZiVivaz()));
  auto record = startRecord(1);
  ASSERT_TRUE(record.is_object()) << s.h.ui.texts("error").join("; ").toStdString();
  EXPECT_EQ(monitorIds(record), std::vector<std::uint64_t>{desk.id});
  EXPECT_EQ(json::to_string(*record.find("ar_space_display_setup")), "null");
  EXPECT_EQ(json::to_string(*record.find("fixed_row_column")), "null");
  ASSERT_TRUE(s.h.await(z().stopZiVivazProcessIfRunning()));

  // A saved setup whose desktop sizes exist reuses them.
  view->setupSelector()->selectSetup(SavedSetup{"Desk", {displayWindow(5, "Old", 1280, 720)}});
  ASSERT_TRUE(view->savedSetup());
  const auto monitors = bridge().availableMonitors.get().size();
  ASSERT_TRUE(s.h.await(view->connectZiVivaz()));
  record = startRecord(2);
  ASSERT_TRUE(record.is_object()) << s.h.ui.texts("error").join("; ").toStdString();
  EXPECT_EQ(monitorIds(record), std::vector<std::uint64_t>{desk.id});
  EXPECT_EQ(json::to_string(*record.find("ar_space_display_setup")), "\"Desk\"");
  EXPECT_EQ(bridge().availableMonitors.get().size(), monitors);
}

TEST_F(AdvancedSetup, WithoutDesktopsItOffersToAddOne) {
  auto* view = s.show(new DisplayAdvancedSetup(ctx(), {}, {}, glasses));
  const QStringList texts = visibleTexts(view);
  EXPECT_TRUE(texts.contains("Please add a Virtual display or pick a target"));
  EXPECT_TRUE(texts.contains("No display setup"));
  EXPECT_TRUE(texts.contains("Select a saved display setup"));
  EXPECT_EQ(view->monitorItems(), nullptr);
  ASSERT_TRUE(clickButton(view, "Add Your First Desktop"));
  EXPECT_EQ(s.h.navigation.pushed, QStringList{"add-virtual-displays"});
  EXPECT_NE(buttonLabelled(view, "Pick a Target"), nullptr);
}

TEST_F(AdvancedSetup, RemoveAllCountsTheDriversDisplays) {
  int pressed = 0;
  auto* button = s.show(new RemoveAllButton(ctx(), [&] { ++pressed; }));
  ASSERT_TRUE(drain());
  EXPECT_EQ(button->text(), "Remove All");
  for (int i = 1; i <= 3; ++i) addDesktop("Virtual Desktop " + QString::number(i), 1280, 720);
  ASSERT_TRUE(s.settle([&] { return button->text() == "Remove All (3)"; })) << button->text().toStdString();
  button->click();
  EXPECT_EQ(pressed, 1);
}

TEST_F(AdvancedSetup, SavedSetupsAreListedChosenAndDeleted) {
  auto folder = s.h.await(storageFolder());
  ASSERT_TRUE(folder && *folder);
  common_qor::ZiVivazDisplaySetup saved;
  common_qor::RenderingWindow a, b;
  a.id = 5;
  a.width = 1920;
  a.height = 1080;
  b.id = 6;
  b.width = 1280;
  b.height = 720;
  saved.setups["Desk"] = {common_qor::ArDisplaySetupState{{}, a, 0}, common_qor::ArDisplaySetupState{{}, b, 0.2f}};
  QDir().mkpath(toQ(**folder));
  std::ofstream(**folder + "/ar_space_display_setups.json") << json::to_string_pretty(saved);

  std::optional<std::optional<SavedSetup>> chosen;
  auto* view = s.show(new DisplaySetupSelector(ctx(), [&](std::optional<SavedSetup> setup) { chosen = setup; }));
  view->openSavedSetups();
  SavedSetups* page = nullptr;
  ASSERT_TRUE(s.settle([&] { return (page = qobject_cast<SavedSetups*>(s.currentPage())) && page->loaded(); }));
  ASSERT_TRUE(s.settle([&] { return page->cards().size() == 1; }));
  QStringList texts = visibleTexts(page->cards()[0]);
  EXPECT_TRUE(texts.contains("Desk (2 monitors)")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("- 5 - 1920x1080\n- 6 - 1280x720")) << texts.join("|").toStdString();

  // A tap chooses the setup and closes the list.
  tap(page->cards()[0]);
  ASSERT_TRUE(chosen && *chosen);
  EXPECT_EQ((*chosen)->first, "Desk");
  EXPECT_EQ((*chosen)->second.size(), 2u);
  ASSERT_TRUE(s.settle([&] { return s.currentPage() == view; }));
  texts = visibleTexts(view);
  EXPECT_TRUE(texts.contains("Display Setup: Desk"));
  EXPECT_TRUE(texts.contains("Desktops: 2"));
  view->clearButton()->click();
  ASSERT_TRUE(chosen);
  EXPECT_FALSE(chosen->has_value());
  EXPECT_TRUE(visibleTexts(view).contains("No display setup"));

  // Deleting the last setup leaves the empty text.
  view->openSavedSetups();
  ASSERT_TRUE(s.settle([&] { return (page = qobject_cast<SavedSetups*>(s.currentPage())) && page->cards().size() == 1; }));
  auto* remove = page->cards()[0]->findChild<QToolButton*>("deleteSetup");
  ASSERT_NE(remove, nullptr);
  remove->click();
  ASSERT_TRUE(s.settle([&] { return page->cards().isEmpty() && page->loaded(); }));
  ASSERT_TRUE(s.settle([&] {
    return visibleTexts(page).contains("No saved setups, save a setup from ZiVivaz menu to see them here");
  }));
}

// --- add-desktop screen ------------------------------------------------------------------------------

class AddDesktop : public WorkspaceTest {
 protected:
  AddVirtualDisplays* open() {
    auto* page = new AddVirtualDisplays(ctx());
    s.navigator->push(page, false).then([this](Navigator::Outcome o) { outcome = std::move(o); });
    QTest::qWait(0);
    return page;
  }
  void choose(AddVirtualDisplays* page, const QString& key) {
    const auto& options = VirtualDisplayResolution::options();
    for (std::size_t i = 0; i < options.size(); ++i)
      if (options[i].compositeKey() == key) emit page->resolutionPicker()->comboBox()->activated(static_cast<int>(i));
  }
  static QStringList rates(AddVirtualDisplays* page) {
    QStringList out;
    for (int i = 0; i < page->rateBox()->count(); ++i) out << page->rateBox()->itemText(i);
    return out;
  }
  std::optional<Navigator::Outcome> outcome;
};

TEST_F(AddDesktop, ResolutionOrientationAndRate) {
  s.show(new QLabel("below"));
  auto* page = open();
  ASSERT_TRUE(page->resolution());
  EXPECT_EQ(page->resolution()->compositeKey(), "1920x1080-FHD-16:9");
  EXPECT_EQ(page->sizeLabel()->text(), "Display size: 1920x1080");
  EXPECT_EQ(rates(page), (QStringList{"24 Hz", "30 Hz", "60 Hz", "144 Hz", "240 Hz"}));
  EXPECT_EQ(page->rateBox()->currentText(), "60 Hz");
  EXPECT_TRUE(page->landscapeButton()->isChecked());
  EXPECT_TRUE(visibleTexts(page).contains("Select a resolution for your new desktop"));

  choose(page, "3240x2160-3K-3:2");
  EXPECT_EQ(rates(page), QStringList{"60 Hz"});
  choose(page, "2560x1080-UltraWide-21:9");
  emit page->rateBox()->activated(3);
  EXPECT_EQ(page->refreshRate(), 144);
  page->verticalButton()->click();
  EXPECT_TRUE(page->isVertical());
  EXPECT_FALSE(page->landscapeButton()->isChecked());
  EXPECT_EQ(page->sizeLabel()->text(), "Display size: 1080x2560");
  // A new resolution starts from 60 Hz again.
  choose(page, "1920x1200-FHD-16:10");
  EXPECT_EQ(page->refreshRate(), 60);
}

TEST_F(AddDesktop, OnlyTheChosenOrientationLooksChosen) {
  applyAppTheme(*qApp);
  s.show(new QLabel("below"));
  auto* page = open();
  // The fill inside each segment's edge, as drawn.
  auto fill = [](QPushButton* b) {
    const QImage image = b->grab().toImage();
    return image.pixelColor(image.width() / 8, image.height() / 2);
  };
  const QColor chosen = fill(page->landscapeButton()), other = fill(page->verticalButton());
  EXPECT_NE(chosen, other) << "both segments look the same";
  page->verticalButton()->click();
  EXPECT_EQ(fill(page->verticalButton()), chosen);
  EXPECT_EQ(fill(page->landscapeButton()), other);
}

TEST_F(AddDesktop, TheNewDisplayTakesTheFirstFreeNameAndTheChosenShape) {
  struct Case {
    QStringList existing;
    QString name;
  };
  const Case cases[] = {{{"Virtual Desktop 2"}, "Virtual Desktop 1"},
                        {{"Virtual Desktop 1", "Virtual Desktop 2"}, "Virtual Desktop 3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    s.show(new QLabel("below"));
    auto monitors = bridge().availableMonitors.get();
    std::uint32_t id = 900;
    for (const auto& n : c.existing) monitors.push_back(displayWindow(++id, n, 1280, 720));
    bridge().availableMonitors.set(monitors);
    auto* page = open();
    EXPECT_EQ(page->displayName(), c.name);
  }

  // A real vertical display: the screen closes with the config it used.
  ASSERT_TRUE(s.h.await(bridge().refreshAvailableMonitors()));
  s.show(new QLabel("below"));
  outcome.reset();
  auto* page = open();
  choose(page, "2560x1080-UltraWide-21:9");
  page->verticalButton()->click();
  ASSERT_TRUE(clickButton(page, "Add Virtual Monitor"));
  ASSERT_TRUE(s.settle([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->has_value()) << s.h.ui.texts("error").join("; ").toStdString();
  const auto config = (*outcome)->value<VirtualDisplayConfig>();
  EXPECT_EQ(config, (VirtualDisplayConfig{1080, 2560, 110, false, 60, "Virtual Desktop 1"}));
  ASSERT_EQ(s.h.ui.indicators.size(), 1u);
  EXPECT_TRUE(s.h.ui.indicators[0]->isClosed());
  ASSERT_TRUE(s.settle([&] {
    for (const auto& m : bridge().availableMonitors.get())
      if (m.friendlyName == "Virtual Desktop 1") return m.width == 1080u && m.height == 2560u;
    return false;
  }));
}

}  // namespace
}  // namespace kx::app
