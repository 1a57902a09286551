#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "ar_drivers/orientation.hpp"
#include "ar_drivers/remote.hpp"

using namespace kx::ar_drivers;

namespace {
double field(const OpenTrackDatagram& d, int i) {
  std::uint64_t bits = 0;
  for (int b = 0; b < 8; ++b) bits |= static_cast<std::uint64_t>(d[static_cast<std::size_t>(8 * i + b)]) << (8 * b);
  return std::bit_cast<double>(bits);
}
OpenTrackDatagram datagram(std::array<double, 6> values) {
  OpenTrackDatagram d{};
  for (int i = 0; i < 6; ++i) {
    auto bits = std::bit_cast<std::uint64_t>(values[static_cast<std::size_t>(i)]);
    for (int b = 0; b < 8; ++b) d[static_cast<std::size_t>(8 * i + b)] = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  return d;
}
}  // namespace

TEST(OpenTrack, IdentityEncodesZerosWithANegativeZeroYaw) {
  auto d = encode_opentrack_pose(glm::quat(1, 0, 0, 0), std::nullopt);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(field(d, i), 0.0);
  EXPECT_EQ(d[31], 0x80) << "yaw is -0.0";
  EXPECT_EQ(d[7], 0x00) << "x is +0.0";
  EXPECT_EQ(d[23], 0x00) << "z is +0.0";
}

TEST(OpenTrack, SignsUnitsAndRoundTrip) {
  const float half_pi = std::numbers::pi_v<float> / 2;
  auto d = encode_opentrack_pose(quat_from_euler_yxz(half_pi, 0, 0), glm::vec3(0.01f, 0.02f, 0.03f));
  EXPECT_NEAR(field(d, 3), -90.0, 1e-4);
  EXPECT_NEAR(field(d, 0), -1.0, 1e-5);
  EXPECT_NEAR(field(d, 1), -2.0, 1e-5);
  EXPECT_NEAR(field(d, 2), 3.0, 1e-5);

  auto yaw_only = decode_opentrack_pose(datagram({0, 0, 0, -90.0, 0, 0}));
  EXPECT_NEAR(quat_to_euler_yxz(yaw_only.rotation).yaw, half_pi, 1e-6f);

  const glm::quat q = quat_from_euler_yxz(0.7f, -0.4f, 1.2f);
  const glm::vec3 p(0.1f, -0.25f, 0.5f);
  auto back = decode_opentrack_pose(encode_opentrack_pose(q, p));
  EXPECT_NEAR(std::abs(glm::dot(back.rotation, q)), 1.0f, 1e-6f);
  EXPECT_NEAR(back.position.x, p.x, 1e-6f);
  EXPECT_NEAR(back.position.y, p.y, 1e-6f);
  EXPECT_NEAR(back.position.z, p.z, 1e-6f);
}

TEST(OpenTrack, DatagramChecks) {
  std::vector<std::uint8_t> bytes(47, 0);
  auto short_one = parse_opentrack_datagram(bytes);
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error().to_string(), "OpenTrack UDP packet too short: 47 bytes (expected 48)");
  EXPECT_EQ(parse_opentrack_datagram({}).error().to_string(), "No data received from socket");

  auto d = datagram({100.0, 0, 0, 0, 30.0, 0});
  std::vector<std::uint8_t> longer(d.begin(), d.end());
  longer.resize(60, 0xFF);
  auto pose = parse_opentrack_datagram(longer);
  ASSERT_TRUE(pose) << "bytes beyond 48 are ignored";
  EXPECT_NEAR(pose->position.x, -1.0f, 1e-6f);
  EXPECT_NEAR(quat_to_euler_yxz(pose->rotation).pitch, 30.0f * std::numbers::pi_v<float> / 180.0f, 1e-6f);

  EXPECT_FALSE(parse_opentrack_datagram(datagram({NAN, 0, 0, 0, 0, 0})));
  EXPECT_FALSE(parse_opentrack_datagram(datagram({0, 0, 0, INFINITY, 0, 0})));
  EXPECT_FALSE(parse_opentrack_datagram(datagram({1e300, 0, 0, 0, 0, 0}))) << "position beyond float range";
}

TEST(OpenTrack, EveryFieldIsFiniteWhateverThePosition) {
  constexpr float kMax = std::numeric_limits<float>::max();
  struct Case {
    glm::vec3 position;
    std::array<double, 3> expected;  // x, y, z in centimetres
  };
  const Case cases[] = {
      // Beyond the single-precision range once in centimetres: taken in double precision.
      {{kMax, -kMax, kMax}, {-100.0 * kMax, 100.0 * kMax, 100.0 * kMax}},
      {{1e37f, 0.0f, -1e37f}, {-100.0 * 1e37f, 0.0, -100.0 * 1e37f}},
      // A position that is not a number at all gives 0.
      {{NAN, INFINITY, -INFINITY}, {0.0, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    const auto d = encode_opentrack_pose(quat_from_euler_yxz(0.3f, 0.2f, 0.1f), c.position);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(std::isfinite(field(d, i))) << "field " << i;
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(field(d, i), c.expected[static_cast<std::size_t>(i)]) << "field " << i;
    EXPECT_NEAR(field(d, 3), -0.3 * 57.29578, 1e-3);
  }
  // A rotation that is not a number gives zero angles.
  const auto d = encode_opentrack_pose(glm::quat(NAN, 0, 0, 0), glm::vec3(1.0f));
  for (int i = 3; i < 6; ++i) EXPECT_EQ(field(d, i), 0.0) << "field " << i;
}
