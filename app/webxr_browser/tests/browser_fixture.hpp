#pragma once
// A browser over fakes of everything outside it, showing test pages from a
// loopback HTTP server in real Qt WebEngine views.

#include <gtest/gtest.h>

#include <QTest>
#include <QVariant>

#include <memory>

#include "webxr_browser/webxr_browser.hpp"
#include "webxr_browser/webxr_browser_storage.hpp"
#include "webxr_browser/webxr_web_view.hpp"
#include "webxr_testing/http_test_server.hpp"
#include "webxr_testing/webxr_fakes.hpp"

namespace kx::webxr::testing {

/// The test page: records every app message in window.received, and enters
/// an immersive WebXR session from the button at its top left.
QByteArray testPage(const QString& extraBody = {});

/// Fake glasses server: records starts and stops; the test hands poses.
struct FakeGlasses {
  int starts = 0;
  int stops = 0;
  bool failStart = false;
  bool activeDot = false;
  bool banner = false;
  bool running = false;
  WebxrPoseCallback onPose;
  WebxrChangeCounter counter;
  WebxrGlassesCallbacks callbacks();
};

class BrowserFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Runs a script in a tab's page and waits for its value.
  QVariant eval(const QString& script, const QString& tabId = QString());
  /// Waits until the tab's page has announced itself and been answered.
  void waitForBridge(const QString& tabId = QStringLiteral("0"));
  /// The "type" of each message the page received, in order.
  QStringList receivedTypes(const QString& tabId = QString());
  /// Clicks into a tab's page at `pos` (a user gesture).
  void clickPage(QPoint pos, const QString& tabId = QString());
  /// Clicks the test page's "Enter VR" button and waits for the session.
  void enterSession();
  /// Moves the fake clock (flushes run) and lets events through.
  void advance(std::chrono::milliseconds ms);

  HttpTestServer server;
  FakeKeyValueStore store;
  FakeUi ui;
  FakeUrlLauncher launcher;
  FakePointerLock pointerLock;
  FakePresentationHost presentation;
  FakePlayModeInputChannel channel;
  FakeWebxrClock clock;
  std::unique_ptr<AppSettingsWebxrBrowserStorage> storage;
  FakeGlasses glasses;
  bool controllerEnabled = true;
  std::unique_ptr<WebxrBrowser> browser;
};

}  // namespace kx::webxr::testing
