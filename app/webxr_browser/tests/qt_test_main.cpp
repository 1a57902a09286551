// GoogleTest inside a QApplication; web views run without Chromium's
// sandbox when the tests run as root.
#include <QApplication>

#include <gtest/gtest.h>

#include "webxr_browser/webview_environment.hpp"

int main(int argc, char** argv) {
  kx::webxr::WebViewEnvironmentService::prepareChromiumFlags();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
