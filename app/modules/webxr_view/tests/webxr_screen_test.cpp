// The WebXR screen as the dashboard opens it by name: built for the chosen
// glasses on the application's services, its drawer's "Manage hotkeys"
// opens the hotkey screen above it, and "Close WebXR" returns to the screen
// below.

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "screen_testing.hpp"
#include "webxr_browser/ui/webxr_browser_widgets.hpp"
#include "webxr_view/app_webxr_view.hpp"
#include "webxr_view/webxr_view.hpp"

namespace kx::webxr_view {
namespace {

using app::test::ScreenHarness;

class NoHostChannel final : public app_host::EventChannel {
 public:
  std::string_view name() const override { return app_host::kPlayModeInputChannel; }
  void onListen(Sink) override {}
  void onCancel() override {}
};

TEST(WebXRScreen, OpensForTheDeviceAndLeadsToTheHotkeysAndBack) {
  ScreenHarness s;
  ASSERT_TRUE(s.start());
  NoHostChannel channel;
  registerWebXRScreen(*s.context, &channel);
  auto* below = s.show(new QWidget);

  // Without glasses there is nothing to open.
  EXPECT_EQ(s.context->features.build(app::FeatureScreens::kWebXrView, {}), nullptr);

  app::FeatureScreenArgs args;
  args.device = bridge::ArDevice{};
  args.device->name = "XREAL Air";
  auto* screen = s.context->features.build(app::FeatureScreens::kWebXrView, args);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->objectName(), "WebXRView");
  (void)s.navigator->push(screen, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.navigator->currentPage() == screen && screen->isVisible(); }, 20000));

  webxr::WebxrTile* hotkeys = nullptr;
  for (auto* tile : screen->findChildren<webxr::WebxrTile*>())
    if (tile->title() == "Manage hotkeys") hotkeys = tile;
  ASSERT_NE(hotkeys, nullptr);
  emit hotkeys->tapped();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return s.navigator->depth() == 3 && s.navigator->currentPage()->objectName() == "ManageHotkey"; }, 20000));
  s.navigator->pop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.navigator->currentPage() == screen; }, 20000));

  QToolButton* close = nullptr;
  for (auto* b : screen->findChildren<QToolButton*>())
    if (b->toolTip() == "Close WebXR") close = b;
  ASSERT_NE(close, nullptr);
  close->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return s.navigator->currentPage() == below && s.navigator->depth() == 1; }, 20000));
}

}  // namespace
}  // namespace kx::webxr_view
