#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

#include "ar_drivers/detection.hpp"
#include "ar_drivers/orientation.hpp"
#include "ar_drivers/remote.hpp"

using namespace kx::ar_drivers;

namespace {

/// A free UDP port on 127.0.0.1 (bound and released).
int free_port() {
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

void send_to(int port, const void* data, std::size_t size) {
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(s, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(s);
}

GlassesResult<GlassesEvent> read_until_event(GlassesDriver& d) {
  for (int i = 0; i < 20; ++i) {
    auto e = d.read_event();
    if (e || e.error().kind() != GlassesError::Kind::PacketTimeout) return e;
  }
  return tl::unexpected(GlassesError::packet_timeout());
}

}  // namespace

TEST(RemoteSource, ReadsPosesAndDropsBadDatagrams) {
  const int port = free_port();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  auto driver = connect_glasses(ar_device_type::Remote{address}, std::nullopt);
  ASSERT_TRUE(driver) << driver.error().debug();
  EXPECT_EQ((*driver)->name(), "Remote");
  EXPECT_EQ(*(*driver)->serial(), "-");

  // Nothing sent: the read wait passes as a time-out, not an error.
  auto idle = (*driver)->read_event();
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error().kind(), GlassesError::Kind::PacketTimeout);

  const std::uint8_t junk[5] = {1, 2, 3, 4, 5};
  send_to(port, junk, sizeof junk);
  auto pose = encode_opentrack_pose(quat_from_euler_yxz(0.5f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, 0.2f));
  send_to(port, pose.data(), pose.size());

  auto e = read_until_event(**driver);
  ASSERT_TRUE(e) << e.error().debug();
  auto* abs = std::get_if<glasses_event::AbsolutePose>(&*e);
  ASSERT_NE(abs, nullptr);
  ASSERT_TRUE(abs->position);
  EXPECT_NEAR(abs->position->z, 0.2f, 1e-6f);
  EXPECT_NEAR(quat_to_euler_yxz(abs->rotation).yaw, 0.5f, 1e-5f);
}

TEST(RemoteSource, BindFailuresAreIoErrors) {
  const int port = free_port();
  auto first = open_remote("127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(first);
  auto taken = open_remote("127.0.0.1:" + std::to_string(port));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind(), GlassesError::Kind::IoError);
  EXPECT_EQ(open_remote("no-port").error().kind(), GlassesError::Kind::IoError);
  EXPECT_EQ(open_remote("256.1.1.1:80").error().kind(), GlassesError::Kind::IoError);
}

TEST(RemoteSource, WhatReachesTheSourcesSocket) {
  const int port = free_port();
  const std::string p = std::to_string(port), other = std::to_string(port == 65535 ? port - 1 : port + 1);
  auto target = [](const char* host, const std::string& at) {
    sockaddr_storage s{};
    if (std::string_view(host).find(':') != std::string_view::npos) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<std::uint16_t>(std::stoi(at)));
      inet_pton(AF_INET6, host, &a->sin6_addr);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<std::uint16_t>(std::stoi(at)));
      inet_pton(AF_INET, host, &a->sin_addr);
    }
    return s;
  };
  struct Case {
    std::string source;
    const char* host;
    std::string port;
    bool reaches;
  };
  const Case cases[] = {
      {"0.0.0.0:" + p, "127.0.0.1", p, true},    // the defaults: every address of the machine
      {"0.0.0.0:" + p, "0.0.0.0", p, true},      // sent to "any": delivered here
      {"0.0.0.0:" + p, "127.0.0.1", other, false},
      {"0.0.0.0:" + p, "192.0.2.7", p, false},   // another machine
      {"127.0.0.1:" + p, "127.0.0.1", p, true},
      {"127.0.0.2:" + p, "127.0.0.1", p, false},  // a loopback address the source does not listen on
      {"[::]:" + p, "127.0.0.1", p, true},       // an IPv6 socket on all addresses takes IPv4 too
      {"[::1]:" + p, "::1", p, true},
      {"[::1]:" + p, "127.0.0.1", p, false},
      {"no-port", "127.0.0.1", p, false},
  };
  for (const auto& c : cases) {
    const sockaddr_storage t = target(c.host, c.port);
    const socklen_t length = t.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    EXPECT_EQ(reaches_remote_source(c.source, reinterpret_cast<const sockaddr*>(&t), length), c.reaches)
        << c.source << " <- " << c.host << ":" << c.port;
  }
}
