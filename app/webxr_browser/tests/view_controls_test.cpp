// The view controls of the settings drawer, and the toolbar's address field.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QSlider>

#include "webxr_browser/ui/webxr_browser_widgets.hpp"

namespace kx::webxr {
namespace {

TEST(ViewControls, ShowLimitedValuesAndThePassthroughSliderOnlyWithPassthrough) {
  WebxrBrowserDrawer drawer(QPixmap(), "Kelmo WebXR", {});
  drawer.setState(WebxrDrawerState{});
  EXPECT_EQ(drawer.fovControl()->valueText(), "90°");
  EXPECT_FALSE(drawer.stereoControl()->value());
  EXPECT_FALSE(drawer.passthroughControl()->value());
  EXPECT_FALSE(drawer.passthroughFovShown());
  EXPECT_EQ(drawer.historySubtitle(), "No pages yet");

  WebxrDrawerState s;
  s.settings.fov = 200;  // stored out of range: shown limited
  s.settings.passthroughEnabled = true;
  s.historyCount = 1;
  drawer.setState(s);
  EXPECT_EQ(drawer.fovControl()->valueText(), "120°");
  EXPECT_EQ(drawer.fovControl()->slider()->value(), 120);
  EXPECT_TRUE(drawer.passthroughFovShown());
  EXPECT_EQ(drawer.passthroughFovControl()->valueText(), "90°");
  EXPECT_EQ(drawer.historySubtitle(), "1 recent pages");
  s.incognito = true;
  drawer.setState(s);
  EXPECT_EQ(drawer.historySubtitle(), "Not saved in incognito");
  EXPECT_EQ(WebxrDegreeSlider::degreeText(74.5), "75°");
}

TEST(ViewControls, EveryWholeDegreeAndSwitchIsReported) {
  WebxrBrowserDrawer drawer(QPixmap(), "Kelmo WebXR", {});
  drawer.setState(WebxrDrawerState{});
  std::vector<double> fovs;
  std::vector<bool> stereo;
  QObject::connect(&drawer, &WebxrBrowserDrawer::fovChanged, [&](double v) { fovs.push_back(v); });
  QObject::connect(&drawer, &WebxrBrowserDrawer::stereoChanged, [&](bool v) { stereo.push_back(v); });
  // Dragging reports each step on the way, not only where it ends.
  drawer.fovControl()->slider()->setSliderDown(true);
  for (int v = 91; v <= 94; ++v) drawer.fovControl()->slider()->setValue(v);
  drawer.fovControl()->slider()->setSliderDown(false);
  EXPECT_EQ(fovs, (std::vector<double>{91, 92, 93, 94}));
  EXPECT_EQ(drawer.fovControl()->valueText(), "94°");
  drawer.stereoControl()->checkBox()->setChecked(true);
  EXPECT_EQ(stereo, std::vector<bool>{true});
  // Showing a state reports nothing.
  drawer.setState(WebxrDrawerState{});
  EXPECT_EQ(fovs.size(), 4u);
  EXPECT_EQ(stereo.size(), 1u);
}

TEST(Toolbar, TheAddressFieldShowsItsSearchMark) {
  WebxrBrowserToolbar toolbar;
  const auto actions = toolbar.address()->actions();
  ASSERT_EQ(actions.size(), 1);
  // A line edit draws its actions' icons only: the mark must be one.
  const QImage mark = actions[0]->icon().pixmap(16, 16).toImage();
  ASSERT_FALSE(mark.isNull());
  int drawn = 0;
  for (int y = 0; y < mark.height(); ++y)
    for (int x = 0; x < mark.width(); ++x) drawn += qAlpha(mark.pixel(x, y)) > 64 ? 1 : 0;
  EXPECT_GT(drawn, 10);
}

}  // namespace
}  // namespace kx::webxr
