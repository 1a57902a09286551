// Decoding of the renderer's udp pose datagrams.
#include <gtest/gtest.h>

#include <QByteArray>

#include <bit>
#include <cmath>
#include <limits>

#include "webxr_browser/models/opentrack_pose.hpp"

namespace kx::webxr {
namespace {

// Six little-endian doubles, written byte by byte as the protocol states.
QByteArray datagram(std::array<double, 6> v, int extra = 0) {
  QByteArray out;
  for (double d : v) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) out.append(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  out.append(QByteArray(extra, '\x7f'));
  return out;
}

TEST(OpenTrackPose, YawOfNinetyDegreesTurnsAboutTheVerticalAxis) {
  const auto pose = OpenTrackPose::parse(datagram({0, 0, 0, 90, 0, 0}));
  ASSERT_TRUE(pose);
  EXPECT_DOUBLE_EQ(pose->yaw, -90.0);
  EXPECT_NEAR(pose->orientation[0], 0.0, 1e-6);
  EXPECT_NEAR(pose->orientation[1], -0.70711, 1e-5);
  EXPECT_NEAR(pose->orientation[2], 0.0, 1e-6);
  EXPECT_NEAR(pose->orientation[3], 0.70711, 1e-5);
  EXPECT_EQ(pose->x, 0.0);
  EXPECT_FALSE(pose->hasPosition());
}

TEST(OpenTrackPose, AxesUnitsAndOrderOfRotations) {
  // x and y flip, centimetres become metres; pitch and roll keep their sign.
  const auto pose = OpenTrackPose::parse(datagram({10, -20, 30, 0, 30, 45}));
  ASSERT_TRUE(pose);
  EXPECT_DOUBLE_EQ(pose->x, -0.1);
  EXPECT_DOUBLE_EQ(pose->y, 0.2);
  EXPECT_DOUBLE_EQ(pose->z, 0.3);
  EXPECT_DOUBLE_EQ(pose->pitch, 30.0);
  EXPECT_DOUBLE_EQ(pose->roll, 45.0);
  // qX(30°) · qZ(45°) worked out by hand.
  const double cx = std::cos(M_PI / 12), sx = std::sin(M_PI / 12), cz = std::cos(M_PI / 8), sz = std::sin(M_PI / 8);
  EXPECT_NEAR(pose->orientation[0], sx * cz, 1e-6);
  EXPECT_NEAR(pose->orientation[1], -sx * sz, 1e-6);
  EXPECT_NEAR(pose->orientation[2], cx * sz, 1e-6);
  EXPECT_NEAR(pose->orientation[3], cx * cz, 1e-6);
  EXPECT_TRUE(pose->hasPosition());
}

TEST(OpenTrackPose, PositionCountsOnlyBeyondFiveCentimetres) {
  struct Case {
    std::array<double, 6> values;
    bool hasPosition;
  };
  const Case cases[] = {
      {{-5.0, 0, 0, 0, 0, 0}, false},  // exactly 0.05 m
      {{-5.1, 0, 0, 0, 0, 0}, true},
      {{0, 5.0, 0, 0, 0, 0}, false},
      {{0, 0, -5.01, 0, 0, 0}, true},
      {{4.99, -4.99, 4.99, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    const auto pose = OpenTrackPose::parse(datagram(c.values));
    ASSERT_TRUE(pose);
    EXPECT_EQ(pose->hasPosition(), c.hasPosition) << c.values[0] << " " << c.values[1] << " " << c.values[2];
  }
  const auto exact = OpenTrackPose::parse(datagram({-5.0, 0, 0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(exact->x, 0.05);
  OpenTrackPose nan;
  nan.x = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(nan.hasPosition());
}

TEST(OpenTrackPose, OnlyFirstFortyEightBytesCount) {
  const auto pose = OpenTrackPose::parse(datagram({0, 0, 0, 90, 0, 0}, 16));
  ASSERT_TRUE(pose);
  EXPECT_DOUBLE_EQ(pose->yaw, -90.0);
}

TEST(OpenTrackPose, ShortOrNonFiniteDatagramsAreNoPose) {
  EXPECT_FALSE(OpenTrackPose::parse(QByteArray()));
  EXPECT_FALSE(OpenTrackPose::parse(datagram({0, 0, 0, 90, 0, 0}).left(47)));
  EXPECT_FALSE(OpenTrackPose::parse(datagram({0, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0})));
  EXPECT_FALSE(OpenTrackPose::parse(datagram({std::numeric_limits<double>::infinity(), 0, 0, 0, 0, 0})));
}

}  // namespace
}  // namespace kx::webxr
