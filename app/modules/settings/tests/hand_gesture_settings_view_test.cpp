// Hand gestures: off by default; turned on, the next renderer start asks
// for hand tracking.

#include <gtest/gtest.h>

#include "screen_testing.hpp"
#include "settings/hand_gesture_settings_view.hpp"

namespace kx::app {
namespace {

using namespace test;

TEST(HandGestures, TheSwitchDecidesTheNextStart) {
  ScreenHarness s;
  ASSERT_TRUE(s.start());
  auto command = [&] {
    auto r = s.h.await(s.h.services->ziVivaz._getZiVivazCommand(std::nullopt, std::nullopt));
    return r && *r ? **r : QStringList{};
  };
  auto* view = s.show(new HandGestureSettingsView(*s.context));
  EXPECT_FALSE(view->handTrackingTile()->isChecked());
  EXPECT_FALSE(command().contains("--hand-tracking"));
  QStringList gestures;
  for (auto* g : view->gestures()) gestures << g->title();
  EXPECT_EQ(gestures, (QStringList{"Thumbs up", "Pinch", "Victory / peace sign", "Point"}));

  view->handTrackingTile()->activate();
  EXPECT_TRUE(view->handTrackingTile()->isChecked());
  EXPECT_TRUE(s.h.services->storage.useHandTracking());
  EXPECT_TRUE(command().contains("--hand-tracking"));
  EXPECT_EQ(s.h.services->ziVivaz.liveRendererCount(), 0u);  // nothing was started or sent

  view->handTrackingTile()->activate();
  EXPECT_FALSE(s.h.services->storage.useHandTracking());
  EXPECT_FALSE(command().contains("--hand-tracking"));
}

}  // namespace
}  // namespace kx::app
