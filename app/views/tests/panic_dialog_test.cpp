// A renderer that reports a crash on standard error opens the error dialog
// of the real user interface.

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "app_ui/widget_ui.hpp"
#include "app_views/in_app_router.hpp"

namespace kx::app {
namespace {

using namespace test;

TEST(RendererCrash, ReportOnStandardErrorOpensTheErrorDialog) {
  MainApp app("0.1.0");
  app.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
  FakeClock uiClock;
  WidgetUi ui(uiClock);
  Harness h(std::nullopt, &ui);
  ASSERT_TRUE(h.start());
  h.services->storage.setGpuBackendPreference(GpuBackendPreference::Dx12);

  ScopedEnv panic("FAKE_TARVEL_STDERR", "\nthread 'main' (7) panicked at tarvel/src/main.cpp:12:5:\nno adapter\n");
  auto args = std::make_shared<NetworkProtocolConfig>(NetworkProtocolConfig::defaultConfig());
  ArDevice device{"virtual", "Virtual Device", "Virtual", 0, 0, bridge::ar_device_type::Virtual{}};
  ASSERT_TRUE(h.await(h.services->ziVivaz.startArServer(AppFeatures::mouseControl, device, ArServerType::udp, args)));

  auto dialog = [] {
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->objectName() == "kDialog" && d->isVisible()) return d;
    return static_cast<QDialog*>(nullptr);
  };
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  EXPECT_EQ(dialog()->findChild<QLabel*>("title")->text(), "Error");
  EXPECT_TRUE(dialog()->findChild<QLabel*>("message")->text().contains("panicked at tarvel/src/main.cpp:12:5:"));
  h.shutDown();
  delete dialog();
}

}  // namespace
}  // namespace kx::app
