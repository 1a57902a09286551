// The workspace control panel: its rows, the messages its buttons send to a
// scripted renderer, and the move pad's vectors and repeats.

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "renderer_link.hpp"
#include "workspace_controls/glasses_settings.hpp"
#include "workspace_controls/imu_filter_selection.hpp"
#include "workspace_controls/manage_environment.hpp"
#include "workspace_controls/zivivaz_buttons.hpp"

namespace kx::app {
namespace {

using namespace test;
using Move = ZiVivazButtons::Move;

QString move(int x, int y, int z) {
  return QString(R"({"CameraMoveInput":[%1,%2,%3]})").arg(x).arg(y).arg(z);
}
const QString kZoomOut = R"("ZoomOutCamera")";

QStringList firstRow(ZiVivazButtons* panel) {
  QStringList out;
  auto* grid = panel->findChild<QWidget*>("ziVivazButtonsFirstRow")->layout();
  for (int i = 0; i < grid->count(); ++i)
    if (auto* b = qobject_cast<QPushButton*>(grid->itemAt(i)->widget())) out.push_back(b->text());
  return out;
}

TEST(ZiVivazButtonsRows, FirstRowFollowsTheParametersAndTheCapability) {
  ScreenHarness s;
  ASSERT_TRUE(s.start());
  struct Case {
    bool canAdd;
    bool removeAll;
    QStringList row;
  };
  const Case cases[] = {
      {true, true, {"Extra", "Add Desktop", "Remove All (0)", "Head tracking", "Immersive", "Hotkeys"}},
      {false, true, {"Extra", "Remove All (0)", "Head tracking", "Immersive", "Hotkeys"}},
      {true, false, {"Extra", "Add Desktop", "Head tracking", "Immersive", "Hotkeys"}},
  };
  for (const auto& c : cases) {
    ZiVivazButtons::Params params;
    params.canAddVirtualDisplays = c.canAdd;
    params.extraButtons = {new QPushButton("Extra")};
    params.removeAllButton = [](std::function<void()> action, QWidget* parent) {
      auto* b = new QPushButton("Remove All (0)", parent);
      QObject::connect(b, &QPushButton::clicked, b, [action] { action(); });
      return b;
    };
    if (!c.removeAll) params.buttonTypes = {ZiVivazButtonTypes::addDesktop};
    auto* panel = s.show(new ZiVivazButtons(*s.context, params));
    EXPECT_EQ(firstRow(panel), c.row);
    // Nothing of the live controls without a renderer.
    EXPECT_FALSE(panel->connectedControls());
    EXPECT_FALSE(buttonLabelled(panel, "Recenter"));
  }
  EXPECT_EQ(toString(ZiVivazButtonTypes::removeAll), "ZiVivazButtonTypes.removeAll");

  // Items of at least 160 pixels, at most six a row.
  QWidget holder;
  holder.resize(1400, 400);
  auto* alone = new ZiVivazButtons(*s.context, &holder);
  holder.show();
  for (auto [width, columns] : {std::pair{1280, 6}, std::pair{400, 2}, std::pair{100, 1}}) {
    alone->setGeometry(0, 0, width, 200);
    QApplication::processEvents();
    EXPECT_EQ(alone->firstRowColumns(), columns) << width;
  }
}

TEST(ZiVivazButtonsRows, TheRowOpensItsScreens) {
  ScreenHarness s;
  ASSERT_TRUE(s.start());
  auto* panel = s.show(new ZiVivazButtons(*s.context));
  const std::vector<std::pair<QString, QString>> cases{
      {"Head tracking", "ImuFilterSelectionView"}, {"Immersive", "ManageEnvironment"}, {"Hotkeys", "ManageHotkey"}};
  for (const auto& [label, page] : cases) {
    ASSERT_TRUE(clickButton(panel, label));
    ASSERT_TRUE(waitFor([&] { return s.navigator->depth() == 2; }));
    EXPECT_EQ(s.currentPage()->objectName(), page);
    s.navigator->pop();
    ASSERT_TRUE(waitFor([&] { return s.navigator->depth() == 1; }));
  }
  ASSERT_TRUE(clickButton(panel, "Add Desktop"));
  EXPECT_EQ(s.h.navigation.pushed, QStringList{"add-virtual-displays"});
}

TEST(MovePadVectors, HeldButtonsMakeTheVector) {
  ScreenHarness s;
  ASSERT_TRUE(s.start());
  auto* panel = s.show(new ZiVivazButtons(*s.context));
  struct Case {
    std::vector<std::pair<Move, bool>> steps;  // button, pressed
    double x, y, z;
    bool timer;
  };
  const Case cases[] = {
      {{{Move::left, true}}, 1, 0, 0, true},
      {{{Move::right, true}}, -1, 0, 0, true},
      {{{Move::up, true}}, 0, -1, 0, true},
      {{{Move::down, true}}, 0, 1, 0, true},
      {{{Move::upper, true}}, 0, 0, 1, true},
      {{{Move::lower, true}}, 0, 0, -1, true},
      {{{Move::left, true}, {Move::up, true}, {Move::upper, true}}, 1, -1, 1, true},
      // Opposites cancel on their axis; another axis keeps the movement.
      {{{Move::left, true}, {Move::up, true}, {Move::down, true}}, 1, 0, 0, true},
      // Opposites alone: zero, the pad stops.
      {{{Move::up, true}, {Move::down, true}}, 0, 0, 0, false},
      {{{Move::left, true}, {Move::left, false}}, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    for (auto [m, down] : c.steps) down ? panel->pressMove(m) : panel->releaseMove(m);
    EXPECT_EQ(panel->inputX(), c.x);
    EXPECT_EQ(panel->inputY(), c.y);
    EXPECT_EQ(panel->inputZ(), c.z);
    EXPECT_EQ(panel->inputTimerRunning(), c.timer);
    for (auto m : {Move::left, Move::right, Move::up, Move::down, Move::upper, Move::lower}) panel->releaseMove(m);
    EXPECT_FALSE(panel->inputTimerRunning());
  }
}

class ConnectedPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(renderer.connect());
    panel = s.show(new ZiVivazButtons(*s.context));
    ASSERT_TRUE(panel->connectedControls());
  }
  void TearDown() override {
    s.window.reset();  // the screens go before the services
    s.h.shutDown();
  }
  /// What the renderer got after `from` lines, ending with a Zoom Out sent
  /// now as a marker (so that "nothing more" can be told).
  QStringList sentSince(int from) {
    EXPECT_TRUE(clickButton(panel, "Zoom Out"));
    QStringList got;
    waitFor([&] {
      got = renderer.lines().mid(from);
      return !got.isEmpty() && got.back() == kZoomOut;
    }, std::chrono::seconds(10));
    if (!got.isEmpty() && got.back() == kZoomOut) got.pop_back();
    return got;
  }
  int count() const { return static_cast<int>(renderer.lines().size()); }
  void mouseDown(Move m) { QTest::mousePress(panel->moveButton(m), Qt::LeftButton); }
  void mouseUp(Move m) { QTest::mouseRelease(panel->moveButton(m), Qt::LeftButton); }

  ScreenHarness s;
  RendererLink renderer{s};
  ZiVivazButtons* panel = nullptr;
};

TEST_F(ConnectedPanel, ButtonsSendTheirMessages) {
  EXPECT_EQ(firstRow(panel), (QStringList{"Add Desktop", "Head tracking", "Immersive", "Hotkeys"}));
  int from = count();
  for (const char* label : {"Recenter", "Sync Displays", "Enter ZiVivaz"}) ASSERT_TRUE(clickButton(panel, label));
  EXPECT_EQ(sentSince(from), (QStringList{R"({"HotKeyAction":"Recenter"})", R"("SyncDisplayPositions")",
                                          R"("MoveMouseToZiVivaz")"}));

  // Calibrate asks first: Cancel sends nothing, Continue starts it.
  from = count();
  ASSERT_TRUE(clickButton(panel, "Calibrate"));
  QDialog* d = openDialog("Calibrate");
  ASSERT_TRUE(d);
  EXPECT_TRUE(visibleTexts(d).contains("Please keep your glasses on flat surface"));
  EXPECT_EQ(dialogButtons(d), (QStringList{"Cancel", "Continue"}));
  ASSERT_TRUE(clickButton(d, "Cancel"));
  ASSERT_TRUE(waitFor([] { return !openDialog("Calibrate"); }));
  EXPECT_TRUE(sentSince(from).isEmpty());
  from = count();
  ASSERT_TRUE(clickButton(panel, "Calibrate"));
  ASSERT_TRUE(clickButton(openDialog("Calibrate"), "Continue"));
  EXPECT_EQ(sentSince(from), QStringList{R"("StartCalibration")"});

  ASSERT_TRUE(clickButton(panel, "Glasses Settings"));
  ASSERT_TRUE(waitFor([&] { return s.navigator->depth() == 2; }));
  EXPECT_EQ(s.currentPage()->objectName(), "GlassesSettings");
}

TEST_F(ConnectedPanel, MovePadRepeatsWhileHeldOnOneTimer) {
  int from = count();
  mouseDown(Move::up);
  EXPECT_EQ(sentSince(from), QStringList{move(0, -1, 0)});  // at once
  from = count();
  s.h.clock.advance(std::chrono::milliseconds(33));
  EXPECT_EQ(sentSince(from), QStringList{move(0, -1, 0)});  // then every 33 ms

  // A second button: the new vector at once, the same single timer.
  from = count();
  s.h.clock.advance(std::chrono::milliseconds(20));
  mouseDown(Move::left);
  s.h.clock.advance(std::chrono::milliseconds(13));  // the first timer's due time
  EXPECT_EQ(sentSince(from), (QStringList{move(1, -1, 0), move(1, -1, 0)}));
  from = count();
  s.h.clock.advance(std::chrono::milliseconds(33 * 3));
  EXPECT_EQ(sentSince(from), (QStringList{move(1, -1, 0), move(1, -1, 0), move(1, -1, 0)}));

  // Down with up held: y cancels, x stays.
  from = count();
  mouseDown(Move::down);
  EXPECT_EQ(sentSince(from), QStringList{move(1, 0, 0)});

  // Releasing the last buttons sends nothing more, and no repeats follow.
  from = count();
  mouseUp(Move::down);
  mouseUp(Move::up);
  EXPECT_EQ(sentSince(from), (QStringList{move(1, -1, 0), move(1, 0, 0)}));
  from = count();
  mouseUp(Move::left);
  EXPECT_FALSE(panel->inputTimerRunning());
  s.h.clock.advance(std::chrono::milliseconds(200));
  EXPECT_TRUE(sentSince(from).isEmpty());
}

TEST_F(ConnectedPanel, ClosingWhileHeldSendsOneZeroVector) {
  int from = count();
  mouseDown(Move::upper);
  ASSERT_TRUE(panel->inputTimerRunning());
  EXPECT_EQ(sentSince(from), QStringList{move(0, 0, 1)});
  from = count();
  delete panel;
  panel = s.show(new ZiVivazButtons(*s.context));  // only for the marker
  s.h.clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(sentSince(from), QStringList{move(0, 0, 0)});
}

TEST_F(ConnectedPanel, DisconnectStopsThePadAndRemovesTheLiveControls) {
  mouseDown(Move::right);
  ASSERT_TRUE(panel->inputTimerRunning());
  s.h.services->ziVivaz.isConnected.set(false);
  EXPECT_FALSE(panel->inputTimerRunning());
  EXPECT_EQ(panel->inputX(), 0);
  EXPECT_FALSE(panel->connectedControls());
  EXPECT_FALSE(buttonLabelled(panel, "Recenter"));
  EXPECT_TRUE(buttonLabelled(panel, "Hotkeys"));
  s.h.services->ziVivaz.isConnected.set(true);
  EXPECT_TRUE(buttonLabelled(panel, "Recenter"));
}

TEST(EnterZiVivaz, WithoutARendererShowsAnError) {
  ScreenHarness s;
  ASSERT_TRUE(s.start());
  auto* panel = s.show(new ZiVivazButtons(*s.context));
  // The live controls appear when the state says connected.
  s.h.services->bridge.selectedDevice.set(
      ArDevice{"virtual", "Virtual Device", "Virtual", 0, 0, bridge::ar_device_type::Virtual{}});
  s.h.services->ziVivaz.isConnected.set(true);
  ASSERT_TRUE(buttonLabelled(panel, "Enter ZiVivaz"));
  auto* enter = buttonLabelled(panel, "Enter ZiVivaz");
  QSignalBlocker keep(&s.h.services->ziVivaz.isConnected);  // the controls stay while the state flips
  s.h.services->ziVivaz.isConnected.set(false);
  enter->click();
  EXPECT_EQ(s.h.ui.texts("error"), QStringList{"ZiVivaz is not connected"});
}

}  // namespace
}  // namespace kx::app
