// The Qt facilities behind the browser: window full screen for a page's
// presentation, and the pointer lock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "webxr_browser/webxr_platform.hpp"

namespace kx::webxr {
namespace {

TEST(ImmersivePresentation, LeavesFullScreenOnlyWhenItMadeIt) {
  QWidget window;
  window.show();
  WebxrImmersivePresentationQt host([&] { return &window; });
  host.enterPresentation();
  EXPECT_TRUE(window.isFullScreen());
  host.enterPresentation();  // a second enter changes nothing
  EXPECT_EQ(host.wasFullScreen(), std::optional<bool>(false));
  host.exitPresentation();
  EXPECT_FALSE(window.isFullScreen());
  EXPECT_FALSE(host.wasFullScreen());

  window.showFullScreen();
  host.enterPresentation();
  host.exitPresentation();
  EXPECT_TRUE(window.isFullScreen());  // it was full screen before: it stays
  host.exitPresentation();             // without an enter: nothing
  EXPECT_TRUE(window.isFullScreen());
}

TEST(PointerLock, ReportsMovesFromTheCentreUntilCancelled) {
  QWidget target;
  target.resize(400, 300);
  target.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
  QtPointerLock lock;
  std::vector<std::pair<double, double>> moves;
  bool ended = false;
  auto session = lock.start(&target, [&](double dx, double dy) { moves.emplace_back(dx, dy); }, [&] { ended = true; });
  const QPoint centre = target.rect().center();
  QTest::mouseMove(&target, centre + QPoint(30, -10));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !moves.empty(); }, 10000));
  EXPECT_EQ(moves.front(), std::make_pair(30.0, -10.0));
  session.cancel();
  const auto count = moves.size();
  QTest::mouseMove(&target, centre + QPoint(-50, 40));
  QTest::qWait(100);
  EXPECT_EQ(moves.size(), count);
  EXPECT_FALSE(ended);
  lock.showPointer();
}

}  // namespace
}  // namespace kx::webxr
