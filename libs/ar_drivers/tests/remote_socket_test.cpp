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
