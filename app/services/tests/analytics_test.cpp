// Usage events: what is sent to which service, and how often, with a
// recording transport.

#include <QUrlQuery>

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_test_support.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app {
namespace {

using namespace test;

constexpr const char* kSecret = "AbCdEfGhIjKlMnOpQrSt_-";

class Analytics : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensureNativeLibrary());
    storage = std::make_unique<StorageService>(dir.path() + "/settings.json", codec);
    ASSERT_TRUE(storage->init());
  }
  void configure() {
    auto& st = storage->store();
    st.set("analyticsMeasurementId", QString("G-ABCDEF1234"));
    st.set("analyticsApiSecret", QString(kSecret));
    st.set("analyticsEndpoint", QString("https://collect.example"));
    st.set("aptabaseAppKey", QString("A-EU-1234567890"));
    st.set("aptabaseHost", QString("https://aptabase.example"));
  }
  /// A new run of the application on the same settings.
  AnalyticsService& run() {
    service = std::make_unique<AnalyticsService>(*storage, http, clock, app);
    service->init();
    return *service;
  }
  /// (service, event name) of every request since `from`.
  std::vector<std::pair<QString, QString>> sent(std::size_t from = 0) {
    std::vector<std::pair<QString, QString>> out;
    for (std::size_t i = from; i < http.requests.size(); ++i) {
      const auto& r = http.requests[i];
      auto body = json::from_str<json::Value>(r.body.toStdString());
      if (r.url.path() == "/mp/collect") {
        out.emplace_back("mp", QString::fromStdString(*body->find("events")->at(0)->find("name")->as_string()));
      } else {
        out.emplace_back("aptabase", QString::fromStdString(*body->at(0)->find("eventName")->as_string()));
      }
    }
    return out;
  }

  QTemporaryDir dir;
  NativeSettingsCodec codec;
  std::unique_ptr<StorageService> storage;
  FakeClock clock;
  RecordingHttpClient http;
  AppService app;
  std::unique_ptr<AnalyticsService> service;
};

using Sent = std::vector<std::pair<QString, QString>>;
const ArDevice kAir{"1", "Air 2", "XREAL", 0x3318, 0x0424, bridge::ar_device_type::Xreal{}};
const ArDevice kOne{"2", "One", "XREAL", 0x3318, 0x0435, bridge::ar_device_type::XrealOne{}};
const ArDevice kMax{"3", "Max", "Rokid", 0x04d2, 0x162f, bridge::ar_device_type::Rokid{}};

TEST_F(Analytics, NothingIsSentWithoutAccounts) {
  LogTail log;
  auto& a = run();
  a.logArDevice(kAir);
  a.logAppFeature(AppFeatures::ziVivazBasic, kAir);
  EXPECT_TRUE(http.requests.empty());
  EXPECT_FALSE(a.client().initialised());
  EXPECT_TRUE(log.contains("Analytics is not configured"));
  // The once-per-installation markers are still kept.
  EXPECT_TRUE(storage->isLogged("brand_XREAL"));
}

TEST_F(Analytics, InvalidAccountsSendNothingAndStayOutOfTheLog) {
  configure();
  storage->store().set("analyticsMeasurementId", QString("UA-12345"));
  LogTail log;
  run().logArDevice(kAir);
  EXPECT_TRUE(http.requests.empty());
  EXPECT_TRUE(log.contains("The analytics settings are not valid"));
  EXPECT_FALSE(log.contains("UA-12345"));
}

TEST_F(Analytics, BrandsAreReportedOncePerRunAndOncePerInstallation) {
  configure();
  LogTail log;
  auto& first = run();
  EXPECT_EQ(sent(), (Sent{{"mp", "app_launch"}}));
  first.logArDevice(kAir);
  EXPECT_EQ(sent(1), (Sent{{"mp", "ar_devices"}, {"aptabase", "ar_devices"}, {"mp", "ar_brands"},
                           {"aptabase", "ar_brands"}}));
  auto before = http.requests.size();
  first.logArDevice(kOne);  // same brand, same run
  EXPECT_EQ(http.requests.size(), before);
  first.logArDevice(kMax);
  EXPECT_EQ(sent(before).size(), 4u);

  // After a restart only the per-run event comes again, once.
  before = http.requests.size();
  auto& second = run();
  second.logArDevice(kAir);
  second.logArDevice(kOne);
  EXPECT_EQ(sent(before), (Sent{{"mp", "app_launch"}, {"mp", "ar_devices"}, {"aptabase", "ar_devices"}}));
  EXPECT_FALSE(log.contains(kSecret));
}

TEST_F(Analytics, MeasurementProtocolRequests) {
  configure();
  auto& a = run();
  clock.advance(std::chrono::milliseconds(1500));
  a.logAppFeature(AppFeatures::ziVivazAdvanced, kMax);
  const auto& r = http.requests.back();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url.scheme() + "://" + r.url.host() + r.url.path(), "https://collect.example/mp/collect");
  QUrlQuery q(r.url);
  EXPECT_EQ(q.queryItemValue("measurement_id"), "G-ABCDEF1234");
  EXPECT_EQ(q.queryItemValue("api_secret"), kSecret);
  EXPECT_TRUE(r.headers.contains({"Content-Type", "application/json"}));
  auto userId = storage->userId();
  ASSERT_TRUE(userId);
  EXPECT_EQ(r.body.toStdString(),
            R"({"client_id":"linux","user_id":")" + userId->toStdString() +
                R"(","events":[{"name":"features","params":{"engagement_time_msec":1500,)"
                R"("session_id":"2024-03-03T12:05:09.000Z","feature":"ziVivazAdvanced","brand":"Rokid"}}]})");

  // Names that the protocol reserves are never posted.
  auto before = http.requests.size();
  a._sendEvent("error", {}, true, false);
  a._sendEvent("page_view", {}, true, false);
  EXPECT_EQ(http.requests.size(), before);
  a._sendEvent("error", {}, false, true);  // the second service takes it
  EXPECT_EQ(sent(before), (Sent{{"aptabase", "error"}}));
  EXPECT_EQ(http.requests.back().url.toString(), "https://aptabase.example/api/v0/events");
}

}  // namespace
}  // namespace kx::app
