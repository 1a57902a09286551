// The services of the start-up: their order, the renderer link's server
// start, hotkeys, deep links, the tray icon, window placement, the review
// prompt's bookkeeping and the licence notices.

#include <QImage>

#include <gtest/gtest.h>

#include "app_common/licenses.hpp"
#include "app_common/logger.hpp"
#include "app_services/window_placement.hpp"
#include "app_test_support.hpp"

namespace kx::app {
namespace {

using namespace test;
using namespace std::chrono_literals;
namespace cm = bridge::client_message;

// --- order ---------------------------------------------------------------------------

TEST(StartOrder, ServicesAreRegisteredInOrderEachBeforeItsInitialisation) {
  Harness h;
  ASSERT_TRUE(ensureNativeLibrary());
  auto& s = h.create();
  QStringList seenByVrto3d;
  s.vrto3dJsonManager = [&](ServiceLocator& locator) {
    seenByVrto3d = locator.registrationOrder();
    // Registered before HotkeyService, which is not there yet.
    EXPECT_NE(locator.tryGet<TrayService>(), nullptr);
    EXPECT_EQ(locator.tryGet<HotkeyService>(), nullptr);
    return Status{};
  };
  auto init = s.initialize();
  ASSERT_TRUE(h.settle([&] { return init.done(); }));
  const QStringList expected{"UserFeedbackService", "InAppUpdateService", "AppService",    "FileService",
                             "DeepLinkService",     "StorageService",     "AnalyticsService", "TrayService",
                             "HotkeyService",       "ZiVivazService",     "BridgeService",  "VirtualDisplayService"};
  EXPECT_EQ(s.locator.registrationOrder(), expected);
  EXPECT_EQ(seenByVrto3d, expected.mid(0, 8));
  EXPECT_EQ(&s.locator.get<ZiVivazService>(), &s.ziVivaz);
  // The launch was counted before anything else.
  EXPECT_EQ(s.storage.store().getInt(AppReviewTracker::kTimesLaunched), 1);
  // A second initialisation of the store fails: it is set once.
  EXPECT_FALSE(s.storage.init());
}

TEST(StartOrder, AFailingStepEndsTheStartUp) {
  Harness h;
  ASSERT_TRUE(ensureNativeLibrary());
  auto& s = h.create();
  s.vrto3dJsonManager = [](ServiceLocator&) -> Status { return fail("Cannot create the VRto3D folder"); };
  auto init = s.initialize();
  ASSERT_TRUE(h.settle([&] { return init.done(); }));
  std::optional<Status> result;
  init.then([&](Status r) { result = r; });
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().text(), "Cannot create the VRto3D folder");
  EXPECT_EQ(s.locator.tryGet<HotkeyService>(), nullptr);
}

// --- the renderer link's server ------------------------------------------------------------

TEST(RendererLink, TheServerStartsOneSecondAfterTheSubscriptionWithOneRetry) {
  Harness h;
  ASSERT_TRUE(ensureNativeLibrary());
  auto& s = h.create();
  LogTail log;
  auto init = s.initialize();
  // Without moving the clock: the start waits for its second.
  ASSERT_TRUE(waitFor([&] { return init.done() && ExternalWaits::count() == 0; }));
  EXPECT_EQ(h.clock.elapsed(), 0s);
  EXPECT_FALSE(log.contains("ArSocket: Server started"));
  EXPECT_EQ(log.count("ArSocket: Error: "), 0);
  // No folder for the socket: both attempts fail, one right after the other.
  {
    ScopedEnv nowhere("XDG_RUNTIME_DIR", (h.dir.path() + "/missing/run").toUtf8());
    ASSERT_TRUE(h.settle([&] { return !h.ui.errorDialogs.isEmpty(); }));
    EXPECT_EQ(h.clock.elapsed(), 1s);  // the second attempt came at once
  }
  EXPECT_EQ(log.count("ArSocket: Error: "), 2);
  EXPECT_EQ(h.ui.errorDialogs, QStringList{"Failed to start socket, please restart the app"});
  EXPECT_FALSE(log.contains("ArSocket: Server started"));

  // With a folder, the first attempt succeeds and nothing is shown.
  Harness ok;
  ASSERT_TRUE(ok.start());
  EXPECT_TRUE(ok.ui.errorDialogs.isEmpty());
}

TEST(RendererLink, AServerStartWaitingForItsSecondGoesWithTheClock) {
  Harness h;
  ASSERT_TRUE(h.start());
  AwaitProbe start(h.services->ziVivaz._startIpcServer());
  EXPECT_FALSE(start.frameGone());
  h.clock.dropPending();
  EXPECT_TRUE(start.frameGone());
  EXPECT_FALSE(start.resumed());
}

TEST(RendererLink, MessagesChangeTheLinkStateAndReachTheirListeners) {
  Harness h;
  ASSERT_TRUE(h.start());
  auto& z = h.services->ziVivaz;
  // Without glasses a connected renderer is stopped at once.
  h.services->bridge.selectedDevice.set(ArDevice{"g", "Air", "XREAL", 0x3318, 0x0424, bridge::ar_device_type::Xreal{}});
  z.isStarting.set(true);
  z._handleClientMessage(cm::Connected{});
  EXPECT_FALSE(z.isStarting.get());
  EXPECT_TRUE(z.isConnected.get());
  z._handleClientMessage(cm::GlassesSettingsChanged{});
  EXPECT_TRUE(z.glassesSettings.get());
  z._handleClientMessage(cm::Disconnected{});
  EXPECT_FALSE(z.isConnected.get());
  EXPECT_FALSE(z.glassesSettings.get());

  // Glasses events go to every listener after the current step.
  std::vector<FusionEvent> events;
  auto sub = z.fusionEvents().listen([&](const FusionEvent& e) { events.push_back(e); });
  z._handleClientMessage(cm::GlassesFusionEvent{bridge::fusion_event::ZembraStatReport{true, std::nullopt}});
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(h.settle([&] { return events.size() == 1; }));
  EXPECT_FALSE(z.enableStatReport);

  // The renderer asks to bring the window to the pointer's display.
  h.desktop.screens.displays = {{"left", {1920, 1080}, QPointF(0, 0), QSizeF(1920, 1040)}};
  h.desktop.screens.cursor = {100, 100};
  z._handleClientMessage(cm::BringAppToCurrentDisplay{});
  EXPECT_EQ(h.desktop.window.calls, (QStringList{"show", "setPosition"}));
  EXPECT_EQ(h.desktop.window.position, QPointF(320, 160));
}

// --- hotkeys -------------------------------------------------------------------------

TEST(Hotkeys, StoredFormsOldAndNew) {
  struct Case {
    const char* json;
    std::optional<HotKey> expected;  // none: not readable
    const char* error = "";
  };
  auto hk = [](QString id, std::optional<qint64> keyId, std::optional<qint64> usage, std::optional<QStringList> mods,
               QString scope = "system") { return HotKey{std::move(id), keyId, usage, std::move(mods), std::move(scope)}; };
  const std::vector<Case> cases = {
      {R"({"identifier":"a","key":{"keyId":97},"modifiers":["control"],"scope":"system"})",
       hk("a", 0x61, std::nullopt, QStringList{"control"})},
      {R"({"identifier":"p","key":{"usageCode":458814},"modifiers":null,"scope":"inapp"})",
       hk("p", std::nullopt, 0x7003e, std::nullopt, "inapp")},
      // "keyId" is looked up first.
      {R"({"identifier":"b","key":{"keyId":65470,"usageCode":458814},"modifiers":[]})",
       hk("b", 0xffbe, std::nullopt, QStringList{})},
      // The older form: the key by name, no scope stored.
      {R"({"identifier":"o","keyCode":"keyR","modifiers":["alt","shift"]})",
       hk("o", 0x72, std::nullopt, QStringList{"alt", "shift"})},
      {R"({"identifier":"f","keyCode":"F12"})", hk("f", 0xffc9, std::nullopt, std::nullopt)},
      {R"({"identifier":"u","keyCode":"arrowUp","scope":"inapp"})", hk("u", 0xff52, std::nullopt, std::nullopt, "inapp")},
      {R"({"identifier":"x","keyCode":"noSuchKey"})", std::nullopt, "Invalid keyboard key"},
      {R"({"identifier":"x","key":{}})", std::nullopt, "Invalid keyboard key"},
      {R"({"identifier":"x","key":{"keyId":-5}})", std::nullopt, "Invalid keyboard key"},
      {R"({"identifier":"x","key":{"keyId":97},"modifiers":["hyper"]})", std::nullopt, "Invalid keyboard modifier: hyper"},
      {R"({"identifier":"x","key":{"keyId":97},"scope":"global"})", std::nullopt, "Invalid hotkey scope: global"},
      {R"(["not", "an", "object"])", std::nullopt, "Not a JSON object"},
      {R"({"identifier":)", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = HotKey::fromJson(c.json);
    if (c.expected) {
      ASSERT_TRUE(read) << read.error().text().toStdString();
      EXPECT_EQ(*read, *c.expected);
      // Written back in the current form, it reads the same.
      EXPECT_EQ(HotKey::fromJson(read->toJson()), *c.expected);
    } else {
      ASSERT_FALSE(read);
      EXPECT_TRUE(read.error().text().startsWith(c.error)) << read.error().text().toStdString();
    }
  }
}

HotKey ctrl(qint64 keysym) { return HotKey{"id", keysym, std::nullopt, QStringList{"control"}, "system"}; }

TEST(Hotkeys, RegisteredAtStartAndAPressReachesTheRendererAndTheListeners) {
  Harness h;
  ASSERT_TRUE(ensureNativeLibrary());
  auto& s = h.create();
  // Stored before this start: one in the older form, one unreadable.
  ASSERT_TRUE(s.storage.preferences());
  s.storage.store().set("hotkey_recenter", QString(R"({"identifier":"r","keyCode":"keyR","modifiers":["control"]})"));
  s.storage.store().set("hotkey_backToZiVivaz", QString(R"({"identifier":"b","keyCode":"noSuchKey"})"));
  s.storage.setHotKey(HotKeyAction::togglePause3Dof, ctrl(0xffc4));
  LogTail log;
  auto init = s.initialize();
  ASSERT_TRUE(h.settle([&] { return init.done(); }));
  h.settle([&] { return h.clock.elapsed() >= 1s && ExternalWaits::count() == 0; });

  // Everything is released first, then each binding is registered.
  EXPECT_EQ(h.desktop.hotkeys.calls,
            (QStringList{"unregisterAll", "register control+R", "register control+F7"}));
  EXPECT_TRUE(log.contains("Skipping the stored hotkey of backToZiVivaz: Invalid keyboard key"));
  EXPECT_TRUE(s.storage.hotKeyJson(HotKeyAction::backToZiVivaz));  // kept as it was
  EXPECT_TRUE(log.contains("Registering hotkey: HotKeyAction.recenter - control+R"));

  // Without a renderer a press still reaches the application's listeners.
  std::vector<HotKeyAction> pressed;
  auto sub = s.hotkeys.hotKeyActionStream().listen([&](HotKeyAction a) { pressed.push_back(a); });
  ASSERT_TRUE(h.desktop.hotkeys.press("control+R"));
  ASSERT_TRUE(h.settle([&] { return pressed.size() == 1; }));
  EXPECT_EQ(pressed[0], HotKeyAction::recenter);
  EXPECT_TRUE(log.contains("Hotkey action: HotKeyAction.recenter"));

  // With a renderer connected to the socket, it gets the action as a line.
  QString received = h.dir.path() + "/received.jsonl";
  {
    ScopedEnv connect("FAKE_TARVEL_CONNECT", "1"), file("FAKE_TARVEL_RECEIVED_FILE", received.toUtf8());
    ArDevice device{"virtual", "Virtual Device", "Virtual", 0, 0, bridge::ar_device_type::Virtual{}};
    s.bridge.selectedDevice.set(device);
    auto args = std::make_shared<NetworkProtocolConfig>(NetworkProtocolConfig::defaultConfig());
    h.await(s.ziVivaz.startArServer(AppFeatures::mouseControl, device, ArServerType::udp, args));
    ASSERT_TRUE(waitFor([&] { return s.ziVivaz.isConnected.get(); }));
  }
  ASSERT_TRUE(h.desktop.hotkeys.press("control+F7"));
  ASSERT_TRUE(waitFor([&] {
    QFile f(received);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(R"({"HotKeyAction":"TogglePause3dof"})");
  }));
}

TEST(Hotkeys, ARefusedRegistrationIsLoggedAndTheOthersStay) {
  Harness h;
  ASSERT_TRUE(ensureNativeLibrary());
  auto& s = h.create();
  ASSERT_TRUE(s.storage.preferences());
  s.storage.setHotKey(HotKeyAction::recenter, ctrl(0x72));
  s.storage.setHotKey(HotKeyAction::togglePause3Dof, ctrl(0xffc4));
  h.desktop.hotkeys.refuse = QStringList{"control+R"};
  LogTail log;
  auto init = s.initialize();
  ASSERT_TRUE(h.settle([&] { return init.done(); }));
  EXPECT_TRUE(log.contains("Cannot register the hotkey control+R of HotKeyAction.recenter: another program holds the hotkey"));
  ASSERT_EQ(h.desktop.hotkeys.registered.size(), 1u);
  EXPECT_EQ(h.desktop.hotkeys.registered[0].first.debugName(), "control+F7");

  // The hotkey screen releases everything while it is open, and registers
  // again when it closes.
  ASSERT_TRUE(h.await(s.hotkeys.unregisterHotkeys()));
  EXPECT_TRUE(h.desktop.hotkeys.registered.empty());
  ASSERT_TRUE(s.hotkeys.setHotKey(HotKeyAction::recenter, ctrl(0x71)));
  ASSERT_TRUE(h.await(s.hotkeys.registerHotkeys()));
  EXPECT_EQ(h.desktop.hotkeys.registered.size(), 2u);
}

// --- deep links ----------------------------------------------------------------------

class DeepLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.start());
    h.services->bridge.selectedDevice.set(glasses);
  }
  DeepLinkService& links() { return h.services->deepLinks; }
  void handle(const QString& link) { ASSERT_TRUE(h.await(links()._handleDeepLink(link))); }

  Harness h;
  ArDevice glasses{"air-1", "Air", "XREAL", 0x3318, 0x0424, bridge::ar_device_type::Xreal{}};
};

TEST_F(DeepLinks, TheHostDecidesWhichServiceStarts) {
  struct Case {
    const char* link;
    const char* service;  // empty: nothing opens
  };
  const std::vector<Case> cases = {
      {"kelmoxr://steamvr", "steamvr"},
      {"kelmoxr://SteamVR", "steamvr"},
      {"KELMOXR://webxr?x=1", "webxr"},
      {"kelmoxr://webxr-steamvr", "steamvr"},  // both words: SteamVR
      {"kelmoxr://open/webxr", ""},            // the word is not the host's
      {"kelmoxr://other?steamvr", ""},
      {"https://steamvr", ""},
      {"not a link", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    h.navigation.routes.clear();
    LogTail log;
    handle(c.link);
    EXPECT_TRUE(log.contains(QString("AppDeepLink: ") + c.link));
    if (!*c.service) {
      EXPECT_TRUE(h.navigation.routes.empty());
      continue;
    }
    ASSERT_EQ(h.navigation.routes.size(), 1u);
    EXPECT_EQ(h.navigation.routes[0].name, "game-mode");
    EXPECT_EQ(h.navigation.routes[0].query, (QMap<QString, QString>{{"auto_start_service", c.service}}));
    EXPECT_EQ(std::any_cast<ArDevice>(h.navigation.routes[0].extra), glasses);
  }
}

TEST_F(DeepLinks, NothingStartsWhileARendererRunsOrStarts) {
  h.services->ziVivaz.isStarting.set(true);
  handle("kelmoxr://webxr");
  h.services->ziVivaz.isStarting.set(false);
  h.services->ziVivaz.isConnected.set(true);
  handle("kelmoxr://steamvr");
  EXPECT_TRUE(h.navigation.routes.empty());
  EXPECT_EQ(h.ui.texts("error"),
            (QStringList{"Already connected, please stop this first", "Already connected, please stop this first"}));

  // A renderer of this application that runs without its link counts too.
  h.services->ziVivaz.isConnected.set(false);
  auto args = std::make_shared<NetworkProtocolConfig>(NetworkProtocolConfig::defaultConfig());
  h.await(h.services->ziVivaz.startArServer(AppFeatures::mouseControl, glasses, ArServerType::udp, args));
  ASSERT_EQ(h.services->ziVivaz.liveRendererCount(), 1u);
  h.services->ziVivaz.isStarting.set(false);
  handle("kelmoxr://webxr");
  EXPECT_TRUE(h.navigation.routes.empty());
  EXPECT_EQ(h.ui.texts("error").size(), 3);
  h.shutDown();
}

TEST_F(DeepLinks, WithoutRealGlassesTenAttemptsASecondApart) {
  auto virtualDevice = h.await(h.services->bridge.loadVirtualGlasses());
  ASSERT_TRUE(virtualDevice && *virtualDevice);
  h.services->bridge.selectedDevice.set(**virtualDevice);  // counts as none
  LogTail log;
  auto before = h.clock.elapsed();
  handle("kelmoxr://webxr");
  EXPECT_EQ(h.clock.elapsed() - before, 10s);
  EXPECT_EQ(log.count("Waiting for device to be available: "), 10);
  EXPECT_TRUE(log.contains("Waiting for device to be available: 9"));
  EXPECT_EQ(h.ui.texts("error"), QStringList{"No device connected, please connect a device"});
  EXPECT_TRUE(h.navigation.routes.empty());
}

TEST_F(DeepLinks, ALinkWaitingForGlassesGoesWithTheClock) {
  auto virtualDevice = h.await(h.services->bridge.loadVirtualGlasses());
  ASSERT_TRUE(virtualDevice && *virtualDevice);
  h.services->bridge.selectedDevice.set(**virtualDevice);
  LogTail log;
  AwaitProbe link(links()._handleDeepLink("kelmoxr://webxr"));
  // Past the device list's refresh, waiting for the next attempt.
  ASSERT_TRUE(waitFor([&] { return log.contains("Waiting for device to be available: 0") && ExternalWaits::count() == 0; }));
  EXPECT_FALSE(link.frameGone());
  h.clock.dropPending();
  EXPECT_TRUE(link.frameGone());
  EXPECT_FALSE(link.resumed());
  EXPECT_FALSE(log.contains("Waiting for device to be available: 1"));
}

TEST_F(DeepLinks, LinksAreHandledAfterTheNextFrameAndTheSchemeIsRegistered) {
  EXPECT_EQ(h.desktop.deepLinks.registrations, 1);
  ASSERT_TRUE(h.desktop.deepLinks.listener);
  LogTail log;
  h.desktop.deepLinks.listener("kelmoxr://steamvr");
  EXPECT_TRUE(h.navigation.routes.empty());  // not before the next frame
  ASSERT_TRUE(h.settle([&] { return !h.navigation.routes.empty(); }));
  EXPECT_EQ(h.navigation.routes[0].query.value("auto_start_service"), "steamvr");

  // The link the program was started with.
  Harness started;
  started.desktop.deepLinks.initial = "kelmoxr://webxr";
  ASSERT_TRUE(started.start());
  ASSERT_TRUE(started.settle([&] { return log.contains("AppDeepLink: kelmoxr://webxr"); }));
  EXPECT_TRUE(log.contains("Initial deep link: kelmoxr://webxr"));
}

// --- tray icon -----------------------------------------------------------------------

TEST(Tray, EitherButtonOrShowBringsTheWindowToThePointer) {
  Harness h;
  ASSERT_TRUE(h.start());
  auto& tray = h.desktop.tray;
  ASSERT_EQ(tray.icons.size(), 1u);
  EXPECT_FALSE(QImage(tray.icons[0]).isNull()) << tray.icons[0].toStdString();
  ASSERT_EQ(tray.menus.size(), 1u);
  ASSERT_EQ(tray.menus[0].size(), 1u);
  EXPECT_EQ(tray.menus[0][0].key, "show");
  EXPECT_EQ(tray.menus[0][0].label, "Show");
  const int showId = tray.menus[0][0].id;

  h.desktop.screens.displays = {{"main", {1920, 1080}, QPointF(0, 0), QSizeF(1920, 1040)}};
  struct Case {
    TrayEvent event;
    bool moves;
  };
  const std::vector<Case> cases = {
      {{TrayEvent::Kind::mouseDown, TrayEvent::Button::left, 0}, true},
      {{TrayEvent::Kind::mouseDown, TrayEvent::Button::right, 0}, true},
      {{TrayEvent::Kind::mouseUp, TrayEvent::Button::left, 0}, false},
      {{TrayEvent::Kind::mouseUp, TrayEvent::Button::right, 0}, false},
      {{TrayEvent::Kind::menuItemClick, TrayEvent::Button::left, showId}, true},
      {{TrayEvent::Kind::menuItemClick, TrayEvent::Button::left, showId + 100}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    h.desktop.window.calls.clear();
    tray.listener(cases[i].event);
    const QStringList expected = cases[i].moves ? QStringList{"show", "setPosition"} : QStringList{};
    EXPECT_EQ(h.desktop.window.calls, expected);
  }
}

// --- window placement ------------------------------------------------------------------

TEST(WindowPlacement, TheWindowIsCentredOnThePointersDisplay) {
  const DisplayInfo left{"left", {1920, 1080}, QPointF(0, 0), QSizeF(1920, 1040)};
  const DisplayInfo right{"right", {1920, 1080}, QPointF(1920, 0), QSizeF(1920, 1040)};
  const DisplayInfo below{"below", {1280, 1024}, std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    QPointF cursor;
    QSizeF window;
    QPointF expected;
  };
  const std::vector<Case> cases = {
      {"secondary display", {left, right}, {2500, 500}, {1280, 720}, {2240, 160}},
      {"right edge of the left display belongs to the right one", {left, right}, {1920, 10}, {1280, 720}, {2240, 160}},
      {"last pixel of the left display", {left, right}, {1919.5, 10}, {1280, 720}, {320, 160}},
      {"outside both: the nearer centre", {left, right}, {5000, 400}, {1280, 720}, {2240, 160}},
      {"outside, one display: the primary", {left}, {-300, -300}, {1280, 720}, {320, 160}},
      {"no work area known: the full size at 0,0", {below}, {10, 10}, {1280, 720}, {0, 152}},
      {"a window larger than the work area", {left}, {5, 5}, {2000, 1100}, {-40, -30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreens screens;
    screens.displays = c.displays;
    screens.cursor = c.cursor;
    EXPECT_EQ(calcWindowPositionType(screens, c.window), c.expected);
  }

  // The fallback and the choice are both logged.
  FakeScreens screens;
  screens.displays = {left, right};
  screens.cursor = {-1000, 540};
  LogTail log;
  EXPECT_EQ(calcWindowPositionType(screens, {1280, 720}), QPointF(320, 160));
  EXPECT_TRUE(log.contains("No display found for cursor position, using primary display"));
  EXPECT_TRUE(log.contains("Using closest display: left (distance: 1960)"));
  EXPECT_TRUE(log.contains("Display right: (1920, 0, 1920 x 1080) contains cursor: false"));
}

// --- review prompt --------------------------------------------------------------------

TEST(ReviewPrompt, AtTheEighthStartThenEveryFourthAtMostOnceADay) {
  MemoryPreferences prefs;
  FakeClock clock;
  std::vector<int> prompted;
  for (int start = 1; start <= 20; ++start) {
    UserFeedbackService feedback(prefs, clock);
    feedback.init();
    if (feedback.tracker().shouldReview()) prompted.push_back(start);
    if (start == 12) {
      EXPECT_FALSE(feedback.tracker().shouldReview());  // asked twice the same day
    }
    clock.advance(std::chrono::hours(25));
  }
  EXPECT_EQ(prompted, (std::vector<int>{8, 12, 16, 20}));
  EXPECT_EQ(prefs.getInt(AppReviewTracker::kTimesLaunched), 20);
  EXPECT_EQ(prefs.getString(AppReviewTracker::kFirstLaunchDate), "2024-03-03 12:05:09.000");
  EXPECT_EQ(prefs.getBool(AppReviewTracker::kInTimesLaunchedCoolDown), true);

  // Within a day of the last prompt: not again, even at a prompt's count.
  MemoryPreferences soon;
  FakeClock fast;
  std::vector<int> quick;
  for (int start = 1; start <= 12; ++start) {
    UserFeedbackService feedback(soon, fast);
    feedback.init();
    if (feedback.tracker().shouldReview()) quick.push_back(start);
    fast.advance(std::chrono::hours(1));
  }
  EXPECT_EQ(quick, std::vector<int>{8});

  // Turned off for good.
  MemoryPreferences off;
  off.setBool(AppReviewTracker::kShouldReview, false);
  for (int start = 1; start <= 16; ++start) {
    UserFeedbackService feedback(off, clock);
    feedback.init();
    EXPECT_FALSE(feedback.tracker().shouldReview()) << start;
  }

  // A screen that is gone by the decision shows nothing.
  MemoryPreferences eighth;
  eighth.setInt(AppReviewTracker::kTimesLaunched, 7);
  UserFeedbackService feedback(eighth, clock);
  feedback.init();
  int shown = 0;
  feedback.showRatingDialogIfNeeded([] { return false; }, [&] { ++shown; });
  EXPECT_EQ(shown, 0);
}

TEST(ReviewPrompt, DateTimesAreWrittenAndReadInTheirTextForm) {
  QDateTime t(QDate(2025, 3, 1), QTime(14, 5, 9, 123));
  EXPECT_EQ(AppReviewTracker::formatDateTime(t), "2025-03-01 14:05:09.123");
  EXPECT_EQ(AppReviewTracker::parseDateTime("2025-03-01 14:05:09.123"), t);
  EXPECT_EQ(AppReviewTracker::parseDateTime("2025-03-01 14:05:09.123456"), t);
  EXPECT_FALSE(AppReviewTracker::parseDateTime("yesterday").isValid());
}

// --- licences -----------------------------------------------------------------------------

TEST(Licenses, ElevenNoticesInTheirOrder) {
  LicenseRegistry registry;
  addLicenses(registry);
  addLicenses(registry);  // registered again: still once
  auto notices = registry.collect();
  ASSERT_TRUE(notices) << notices.error().text().toStdString();
  QStringList packages;
  for (const auto& n : *notices) {
    ASSERT_EQ(n.packages.size(), 1);
    EXPECT_FALSE(n.text.trimmed().isEmpty()) << n.packages[0].toStdString();
    packages.push_back(n.packages[0]);
  }
  EXPECT_EQ(packages, (QStringList{"eigen", "flatbuffers", "hidapi", "libusb", "libuvc", "tiny-AES-c", "opencv",
                                   "tiny_aes", "zembra", "yaml-cpp", "Virtual-Gamepad-Emulation-Bus"}));
  EXPECT_EQ((*notices)[5].text, (*notices)[7].text);  // the two tiny-AES entries share one text

  registry.addLicense("broken", []() -> Result<std::vector<LicenseEntry>> { return fail("Unable to load asset"); });
  EXPECT_FALSE(registry.collect());
}

}  // namespace
}  // namespace kx::app
