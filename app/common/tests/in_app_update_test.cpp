// Update checks: the status that each updater event gives, the update
// screen, the retry of a failed check, and the Linux feed check.

#include <gtest/gtest.h>

#include "app_common/in_app_update.hpp"
#include "app_common/logger.hpp"
#include "app_testing.hpp"

namespace kx::app {
namespace {

using namespace test;
using T = UpdateStatusType;

/// An updater whose checks fail a given number of times.
class FakeUpdater final : public Updater {
 public:
  void addListener(UpdaterListener* l) override { listener = l; }
  void removeListener(UpdaterListener*) override { listener = nullptr; }
  void setFeedURL(const QString& url) override { feed = url; }
  void setScheduledCheckInterval(int seconds) override { interval = seconds; }
  Task<Status> checkForUpdates(bool) override {
    ++checks;
    if (failures-- > 0) return Task<Status>::ready(fail("offline"));
    return Task<Status>::ready(Status{});
  }
  UpdaterListener* listener = nullptr;
  QString feed;
  int interval = 0, checks = 0, failures = 0;
};

class InAppUpdate : public ::testing::Test {
 protected:
  void SetUp() override { InAppUpdateService::updateViewOpen() = false; }
  std::pair<UpdateStatusType, QString> status() {
    auto s = service.status.get();
    return s ? std::pair{s->type, QString::fromStdString(s->message)} : std::pair{T::error, QString("(none)")};
  }
  FakeClock clock;
  FakeUpdater updater;
  FakeNavigation navigation;
  FakeUi ui;
  InAppUpdateService service{updater, navigation, clock, &ui};
};

TEST_F(InAppUpdate, EveryUpdaterEventGivesItsStatus) {
  service.init(QString("https://kelmoxr.example"));
  EXPECT_EQ(updater.feed, "https://kelmoxr.example/api/appcast");
  EXPECT_EQ(updater.interval, 3600);
  ASSERT_EQ(updater.listener, &service);
  EXPECT_FALSE(service.status.get());

  LogTail log;
  navigation.navigator = false;  // no screen yet: nothing to replace
  std::pair<std::function<void()>, std::pair<T, QString>> cases[] = {
      {[&] { service.onUpdaterCheckingForUpdate(std::nullopt); }, {T::checkingForUpdate, "Checking for update"}},
      {[&] { service.onUpdaterUpdateAvailable(AppcastItem{}); }, {T::updateAvailable, "Update available"}},
      {[&] { service.onUpdaterUpdateNotAvailable(std::nullopt); }, {T::updateNotAvailable, "Update not available"}},
      {[&] { service.onUpdaterUpdateDownloaded(std::nullopt); }, {T::updateDownloaded, "Downloading update"}},
      {[&] { service.onUpdaterBeforeQuitForUpdate(std::nullopt); },
       {T::beforeQuitForUpdate, "Update downloaded, please restart the app to apply the update"}},
      {[&] { service.onUpdaterError(QString("You're up to date!")); }, {T::updateNotAvailable, "Update not available"}},
      {[&] { service.onUpdaterError(QString("no network")); }, {T::error, "Error checking for update: no network"}},
      {[&] { service.onUpdaterError(std::nullopt); }, {T::error, "Error checking for update: null"}},
  };
  for (auto& [event, expected] : cases) {
    event();
    EXPECT_EQ(status(), expected);
  }
  EXPECT_TRUE(navigation.updateScreens.empty());
  EXPECT_TRUE(log.contains("InAppUpdate: onUpdaterError {\"message\":\"no network\"}"));
  EXPECT_TRUE(log.contains("UpdateStatus: UpdateStatus(type: UpdateStatusType.error, message: Error checking for update: null)"));
}

TEST_F(InAppUpdate, TheUpdateScreenOpensOnce) {
  AppcastItem item;
  item.displayVersionString = "2.0";
  LogTail log;
  service.onUpdaterUpdateAvailable(item);
  service.onUpdaterUpdateAvailable(item);
  ASSERT_EQ(navigation.updateScreens.size(), 1u);
  EXPECT_EQ(navigation.updateScreens[0], item);
  EXPECT_TRUE(log.contains("Update view is already open"));
  navigation.closeUpdateScreen();
  EXPECT_FALSE(InAppUpdateService::updateViewOpen());
  service.onUpdaterUpdateAvailable(item);
  EXPECT_EQ(navigation.updateScreens.size(), 2u);
}

TEST_F(InAppUpdate, AFailedCheckIsRetriedOnceAfterFiveSeconds) {
  service.init(QString("https://kelmoxr.example"));
  updater.failures = 5;
  LogTail log;
  auto check = service.checkForUpdates(false);
  EXPECT_EQ(updater.checks, 1);
  clock.advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(updater.checks, 1);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(updater.checks, 2);
  EXPECT_TRUE(check.done());
  EXPECT_EQ(log.count("Error In Checking Update offline"), 2);
  EXPECT_TRUE(log.contains("Checking for update in background: false"));
  // The user asked: the failure is on screen.
  EXPECT_EQ(ui.texts("error"), QStringList{"Error checking for update: offline"});
}

TEST_F(InAppUpdate, WithoutAFeedNothingIsCheckedAndTheUserIsTold) {
  LogTail log;
  service.init(std::nullopt);
  (void)service.checkForUpdates(true);
  EXPECT_TRUE(ui.bars.empty());
  (void)service.checkForUpdates(false);
  EXPECT_EQ(updater.checks, 0);
  EXPECT_EQ(ui.texts("warning"), QStringList{"Cannot check for updates: no update feed is configured"});
  EXPECT_TRUE(log.contains("No update feed is configured: updates are not checked"));
  // An expected situation, not an error: no error record, no retry.
  EXPECT_FALSE(log.contains("[ERROR]"));
  clock.advance(std::chrono::seconds(10));
  EXPECT_EQ(updater.checks, 0);
}

TEST_F(InAppUpdate, ACheckTheUserAskedForEndsWithItsOutcomeOnScreen) {
  service.init(QString("https://kelmoxr.example"));
  struct Case {
    std::function<void()> event;
    const char* kind;
    QString text;
  };
  const Case cases[] = {
      {[&] { service.onUpdaterUpdateNotAvailable(std::nullopt); }, "success", "Update not available"},
      {[&] { service.onUpdaterError(QString("no network")); }, "error", "Error checking for update: no network"},
  };
  for (const auto& c : cases) {
    ui.bars.clear();
    c.event();
    (void)service.checkForUpdates(true);  // in the background: nothing shown
    EXPECT_TRUE(ui.bars.empty());
    (void)service.checkForUpdates(false);
    EXPECT_EQ(ui.texts(c.kind), QStringList{c.text});
  }
}

// A retry waiting for its five seconds: a clock that goes first takes the
// check with it; a service that goes first leaves the check to end quietly.
TEST(InAppUpdateRetry, OutlivesNeitherItsClockNorItsService) {
  FakeUpdater updater;
  FakeNavigation navigation;
  FakeUi ui;
  auto clock = std::make_unique<FakeClock>();
  auto service = std::make_unique<InAppUpdateService>(updater, navigation, *clock, &ui);
  service->init(QString("https://kelmoxr.example"));
  updater.failures = 5;
  AwaitProbe withoutClock(service->checkForUpdates(false));
  clock.reset();
  EXPECT_TRUE(withoutClock.frameGone());
  EXPECT_FALSE(withoutClock.resumed());

  clock = std::make_unique<FakeClock>();
  service = std::make_unique<InAppUpdateService>(updater, navigation, *clock, &ui);
  service->init(QString("https://kelmoxr.example"));
  updater.checks = 0;
  ui.bars.clear();
  AwaitProbe withoutService(service->checkForUpdates(false));
  service.reset();
  clock->advance(std::chrono::seconds(5));
  EXPECT_TRUE(withoutService.resumed());
  EXPECT_EQ(updater.checks, 1);
  EXPECT_TRUE(ui.bars.empty());
}

/// Requests that stay unanswered until the test answers or drops them.
class PendingHttpClient final : public HttpClient {
 public:
  Task<Result<HttpResponse>> send(HttpRequest) override {
    waiting.emplace_back();
    return waiting.back().task();
  }
  std::vector<Completer<Result<HttpResponse>>> waiting;
};

TEST(FeedUpdater, ACheckEndsWithItsRequestOrItsUpdater) {
  FakeClock clock;
  PendingHttpClient http;
  struct Count : UpdaterListener {
    void onUpdaterCheckingForUpdate(const std::optional<Appcast>&) override {}
    void onUpdaterUpdateAvailable(const std::optional<AppcastItem>&) override { ++events; }
    void onUpdaterUpdateNotAvailable(const std::optional<QString>&) override { ++events; }
    void onUpdaterUpdateDownloaded(const std::optional<AppcastItem>&) override {}
    void onUpdaterBeforeQuitForUpdate(const std::optional<AppcastItem>&) override {}
    void onUpdaterError(const std::optional<QString>&) override { ++events; }
    int events = 0;
  } listener;
  auto updater = std::make_unique<FeedUpdater>(http, clock, "0.1.0");
  updater->addListener(&listener);
  updater->setFeedURL("https://kelmoxr.example/api/appcast");

  // The client goes without answering: the check goes with it.
  AwaitProbe dropped(updater->checkForUpdates(true));
  http.waiting.clear();
  EXPECT_TRUE(dropped.frameGone());
  EXPECT_FALSE(dropped.resumed());

  // The answer comes after the updater is gone: nobody is told.
  AwaitProbe late(updater->checkForUpdates(true));
  updater.reset();
  http.waiting.back().complete(HttpResponse{503, {}});
  EXPECT_TRUE(late.resumed());
  EXPECT_EQ(listener.events, 0);
}

TEST(FeedUpdater, ReportsWhatTheFeedLists) {
  const QByteArray feed = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
 <channel>
  <item><title>Old</title><sparkle:version>0.0.9</sparkle:version></item>
  <item>
   <title>KelmoXR 0.10.0</title>
   <description>Faster start</description>
   <enclosure url="https://kelmoxr.example/kelmoxr-0.10.0.zip" sparkle:version="0.10.0"
              sparkle:shortVersionString="0.10"/>
  </item>
 </channel>
</rss>)";
  struct Recorder : UpdaterListener {
    void onUpdaterCheckingForUpdate(const std::optional<Appcast>&) override { events << "checking"; }
    void onUpdaterUpdateAvailable(const std::optional<AppcastItem>& i) override {
      events << "available";
      item = i;
    }
    void onUpdaterUpdateNotAvailable(const std::optional<QString>&) override { events << "not available"; }
    void onUpdaterUpdateDownloaded(const std::optional<AppcastItem>&) override { events << "downloaded"; }
    void onUpdaterBeforeQuitForUpdate(const std::optional<AppcastItem>&) override { events << "quit"; }
    void onUpdaterError(const std::optional<QString>& e) override { events << "error: " + e.value_or(""); }
    QStringList events;
    std::optional<AppcastItem> item;
  };
  FakeClock clock;
  RecordingHttpClient http;
  http.answer = HttpResponse{200, feed};
  Recorder r;

  FeedUpdater noFeed(http, clock, "0.1.0");
  auto refused = noFeed.checkForUpdates(true);
  ASSERT_TRUE(refused.done());
  EXPECT_EQ(refused.peek()->error().text(), "No update feed is configured");
  {
    // Nothing to check, so no hourly check fails.
    LogTail log;
    noFeed.setScheduledCheckInterval(3600);
    clock.advance(std::chrono::hours(3));
    EXPECT_FALSE(log.contains("Error In Checking Update")) << log.lines().join('\n').toStdString();
  }

  FeedUpdater older(http, clock, "0.9.1");
  older.addListener(&r);
  older.setFeedURL("https://kelmoxr.example/api/appcast");
  ASSERT_TRUE(older.checkForUpdates(true).done());
  EXPECT_EQ(r.events, (QStringList{"checking", "available"}));
  ASSERT_TRUE(r.item);
  EXPECT_EQ(r.item->displayVersionString, "0.10");
  EXPECT_EQ(r.item->itemDescription, "Faster start");
  EXPECT_EQ(http.requests.back().url.toString(), "https://kelmoxr.example/api/appcast");

  FeedUpdater current(http, clock, "0.10.0");
  current.addListener(&r);
  current.setFeedURL("https://kelmoxr.example/api/appcast");
  r.events.clear();
  (void)current.checkForUpdates(true);
  EXPECT_EQ(r.events, (QStringList{"checking", "not available"}));

  http.answer = HttpResponse{200, "<html>not a feed</html>"};
  r.events.clear();
  (void)current.checkForUpdates(true);
  EXPECT_EQ(r.events, (QStringList{"checking", "error: The update feed is not an appcast"}));
  http.answer = HttpResponse{503, {}};
  r.events.clear();
  (void)current.checkForUpdates(true);
  EXPECT_EQ(r.events.value(1), "error: The update feed answered with HTTP status 503");
}

}  // namespace
}  // namespace kx::app
