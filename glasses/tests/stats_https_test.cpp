// The bind report over real HTTPS to loopback servers: a trusted server
// receives it, an untrusted or misnamed one is refused.
#include <gtest/gtest.h>

#include <fstream>

#include "log.hpp"
#include "stats/stat_report.hpp"
#include "stats/stat_transport.hpp"
#include "stats_tls.hpp"

namespace {

using namespace zembra::xr;
using stats_test::BindServer;
using stats_test::make_certificate;

class StatsHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_log_level(0); }
  void TearDown() override { set_log_level(2); }

  StatRequest request() const {
    return StatRequest{R"({"pid":4609})", "Sun, 06 Nov 1994 08:49:37 GMT", "ZEMBRA AK 0123"};
  }
  StatSettings settings(int port, const std::string& bundle, const std::string& host = "127.0.0.1") const {
    StatSettings s;
    s.host = host;
    s.port = port;
    s.ca_bundle = bundle;
    return s;
  }

  stats_test::TempDir dir;
};

TEST_F(StatsHttpsTest, TrustedServerReceivesTheSignedPost) {
  const auto cert = make_certificate(dir.path, "service", "IP:127.0.0.1,DNS:localhost");
  BindServer server(cert, 201);
  const StatResponse response = post_bind_report(settings(server.port(), cert.cert), request());
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "{\"code\":201}");
  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].path, "/api/v1/glassesbind");
  EXPECT_EQ(received[0].body, R"({"pid":4609})");
  EXPECT_EQ(received[0].date, "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(received[0].authorization, "ZEMBRA AK 0123");
  EXPECT_EQ(received[0].user_agent, user_agent());
  EXPECT_EQ(received[0].content_type, "application/json");

  // By name too, and a non-2xx answer comes back as its status.
  BindServer failing(cert, 500);
  EXPECT_EQ(post_bind_report(settings(failing.port(), cert.cert, "localhost"), request()).status, 500);
}

TEST_F(StatsHttpsTest, UntrustedOrMisnamedServersAreRefused) {
  const auto trusted = make_certificate(dir.path, "trusted", "IP:127.0.0.1");
  const auto stranger = make_certificate(dir.path, "stranger", "IP:127.0.0.1");
  const auto misnamed = make_certificate(dir.path, "misnamed", "DNS:other.example");

  BindServer untrusted(stranger, 201);
  StatResponse response = post_bind_report(settings(untrusted.port(), trusted.cert), request());
  EXPECT_EQ(response.status, 0);
  EXPECT_NE(response.error, 0);
  EXPECT_TRUE(untrusted.received().empty());

  BindServer wrong_name(misnamed, 201);
  response = post_bind_report(settings(wrong_name.port(), misnamed.cert), request());
  EXPECT_EQ(response.status, 0);
  EXPECT_TRUE(wrong_name.received().empty());

  // A bundle without any certificate trusts nothing.
  const std::string empty = (dir.path / "empty.pem").string();
  std::ofstream(empty) << "not a certificate\n";
  BindServer server(trusted, 201);
  response = post_bind_report(settings(server.port(), empty), request());
  EXPECT_EQ(response.status, 0);
  response = post_bind_report(settings(server.port(), (dir.path / "missing.pem").string()), request());
  EXPECT_EQ(response.status, 0);
  EXPECT_TRUE(server.received().empty());
}

TEST_F(StatsHttpsTest, SystemBundleIsTheDefault) {
  // Nothing listens on port 1: the system bundle loaded, the connection failed.
  StatSettings s = settings(1, kSystemCaBundle);
  EXPECT_EQ(s.ca_bundle, StatSettings{}.ca_bundle);
  const StatResponse response = post_bind_report(s, request());
  EXPECT_EQ(response.status, 0);
  EXPECT_EQ(response.error, static_cast<int>(httplib::Error::Connection));
}

}  // namespace
