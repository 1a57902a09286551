// The bind report: body, date, digest and signature from fixed inputs, the
// settings it needs, and the reporter's outcomes over simulated glasses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "glasses/glasses.h"
#include "sim_hidapi_control.h"
#include "stats/stat_report.hpp"
#include "stats/stat_reporter.hpp"

namespace {

using namespace zembra::xr;

constexpr std::time_t kRfcExampleTime = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

TEST(StatReport, BodyDateDigestAndSignatureFromFixedInputs) {
  BindParams params{0x1201, "P1", "B1", "Korr", "App", "1.0"};
  const std::string body = bind_body(params);
  EXPECT_EQ(body,
            R"({"pid":4609,"vid":13770,"psn":"P1","sn":"B1","productName":"Korr","appName":"App","version":"1.0"})");
  const std::string date = http_date(kRfcExampleTime);
  EXPECT_EQ(date, "Sun, 06 Nov 1994 08:49:37 GMT");
  const std::string digest = md5_hex(body);
  EXPECT_EQ(digest, "560506c7ccbc10a969f64ed1c0dbc2bf");
  const std::string to_sign = string_to_sign(digest, date);
  EXPECT_EQ(to_sign, "POST\n/api/v1/glassesbind\n560506c7ccbc10a969f64ed1c0dbc2bf\nSun, 06 Nov 1994 08:49:37 GMT\n");
  EXPECT_EQ(hmac_sha1_hex("secret-key", to_sign), "ad5b8020814a0829a73d4c4915ba86c80925643f");
  EXPECT_EQ(authorization("AK", "ad5b"), "ZEMBRA AK ad5b");
  EXPECT_EQ(user_agent().rfind("libglasses/2.3.1 os/", 0), 0u);
}

TEST(StatReport, DatesPadAndNameEveryField) {
  EXPECT_EQ(http_date(1709247909), "Thu, 29 Feb 2024 23:05:09 GMT");
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(StatReport, TextsInTheBodyAreEscaped) {
  BindParams params{0x1300, R"(a"b)", R"(c\d)", "", "line\nbreak\x01", "v"};
  EXPECT_EQ(bind_body(params),
            R"({"pid":4864,"vid":13770,"psn":"a\"b","sn":"c\\d","productName":"","appName":"line\nbreak\u0001","version":"v"})");
}

TEST(StatSettings, HostAndBundleSettings) {
  struct Case {
    const char* host;
    const char* bundle;
    bool ok;
    std::string want_host;
    int want_port;
    std::string want_bundle;
  };
  const std::vector<Case> cases{
      {nullptr, nullptr, true, "", 443, kSystemCaBundle},
      {"", "", true, "", 443, kSystemCaBundle},
      {"stats.example.com", nullptr, true, "stats.example.com", 443, kSystemCaBundle},
      {"127.0.0.1:8443", "/tmp/ca.pem", true, "127.0.0.1", 8443, "/tmp/ca.pem"},
      {"host:0", nullptr, false, "", 0, ""},
      {"host:99999", nullptr, false, "", 0, ""},
      {"host:", nullptr, false, "", 0, ""},
      {":443", nullptr, false, "", 0, ""},
      {"ho st/evil", nullptr, false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host ? c.host : "(null)");
    const auto settings = StatSettings::parse(c.host, c.bundle);
    ASSERT_EQ(settings.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(settings->host, c.want_host);
    EXPECT_EQ(settings->port, c.want_port);
    EXPECT_EQ(settings->ca_bundle, c.want_bundle);
  }
}

// The reporter over simulated Korr glasses, with the network replaced.
class StatReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xr_device_provider_set_log_level(0);
    sim_hid_reset();
    device = sim_hid_plug(0x1201, SIM_PROTOCOL_V2);
    answer(0x3002, "B1");
    answer(0x3005, "P1");
    answer(0x3003, "1.0");
    handle = xr_device_provider_create(0x1201);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(xr_device_provider_initialize(handle, nullptr, nullptr), 0);
    ASSERT_EQ(xr_device_provider_start(handle), 0);
  }
  void TearDown() override {
    xr_device_provider_shutdown(handle);
    xr_device_provider_destroy(handle);
    xr_device_provider_set_log_level(2);
  }
  void answer(std::uint16_t id, const char* text) {
    std::vector<std::uint8_t> payload{0};
    payload.insert(payload.end(), text, text + std::strlen(text));
    sim_hid_set_answer(device, id, payload.data(), static_cast<int>(payload.size()));
  }
  int bind(int* status, const char* host = "stats.test") {
    return stat_reporter_glasses_bind(handle, status, StatSettings::parse(host, nullptr), kRfcExampleTime,
                                      [this](const StatSettings& s, const StatRequest& r) {
                                        sent.push_back(r);
                                        sent_to = s.host;
                                        return reply;
                                      });
  }

  int device = 0;
  void* handle = nullptr;
  StatResponse reply{201, 0, "{}"};
  std::vector<StatRequest> sent;
  std::string sent_to;
};

TEST_F(StatReporterTest, SignedReportFromTheGlasses) {
  ASSERT_EQ(stat_reporter_init(handle, "AK", "secret-key", "App"), 0);
  int status = -1;
  EXPECT_EQ(bind(&status), 0);
  EXPECT_EQ(status, 201);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent_to, "stats.test");
  EXPECT_EQ(sent[0].body,
            R"({"pid":4609,"vid":13770,"psn":"P1","sn":"B1","productName":"Korr","appName":"App","version":"1.0"})");
  EXPECT_EQ(sent[0].date, "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(sent[0].authorization, "ZEMBRA AK ad5b8020814a0829a73d4c4915ba86c80925643f");

  // A new registration replaces the old one; a failing answer is -99 with its status.
  ASSERT_EQ(stat_reporter_init(handle, "AK2", "other", "App"), 0);
  reply = {500, 0, "oops"};
  EXPECT_EQ(bind(&status), -99);
  EXPECT_EQ(status, 500);
  EXPECT_EQ(sent.back().authorization.rfind("ZEMBRA AK2 ", 0), 0u);
  reply = {0, 3, ""};
  EXPECT_EQ(bind(&status), -99);
  EXPECT_EQ(status, 0);
}

TEST_F(StatReporterTest, RefusalsBeforeAnyRequest) {
  int status = -1;
  EXPECT_EQ(stat_reporter_init(handle, "AK", "secret", ""), -1);
  EXPECT_EQ(stat_reporter_init(handle, "AK", nullptr, "App"), -1);
  EXPECT_EQ(stat_reporter_init(nullptr, "AK", "secret", "App"), -1);
  EXPECT_EQ(bind(&status), -10);  // the refused registrations left nothing behind
  EXPECT_EQ(status, 0);
  EXPECT_EQ(stat_reporter_glasses_bind(nullptr, &status, StatSettings::parse("h", nullptr), 0, nullptr), -1);

  ASSERT_EQ(stat_reporter_init(handle, "AK", "secret", "App"), 0);
  // No service configured: skipped, as a failure without status.
  status = -1;
  EXPECT_EQ(bind(&status, nullptr), -99);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(bind(&status, "bad host"), -99);
  // Both serial numbers unreadable: -5.
  const std::uint8_t failure[1] = {1};
  sim_hid_set_answer(device, 0x3002, failure, 1);
  sim_hid_set_answer(device, 0x3005, failure, 1);
  EXPECT_EQ(bind(&status), -5);
  EXPECT_TRUE(sent.empty());
  // One serial number is enough; the other value stays empty.
  answer(0x3005, "P1");
  EXPECT_EQ(bind(&status), 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].body.find(R"("psn":"P1","sn":"")"), std::string::npos);
}

}  // namespace
