// Decoding of the renderer's udp pose datagrams.
#include <gtest/gtest.h>

#include <QByteArray>

#include <cmath>
#include <limits>

#include "webxr_browser/models/opentrack_pose.hpp"
#include "webxr_testing/pose_datagram.hpp"

namespace kx::webxr {
namespace {

using testing::poseDatagram;

TEST(OpenTrackPose, YawOfNinetyDegreesTurnsAboutTheVerticalAxis) {
  const auto pose = OpenTrackPose::parse(poseDatagram({0, 0, 0, 90, 0, 0}));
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
  const auto pose = OpenTrackPose::parse(poseDatagram({10, -20, 30, 0, 30, 45}));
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
    const auto pose = OpenTrackPose::parse(poseDatagram(c.values));
    ASSERT_TRUE(pose);
    EXPECT_EQ(pose->hasPosition(), c.hasPosition) << c.values[0] << " " << c.values[1] << " " << c.values[2];
  }
  const auto exact = OpenTrackPose::parse(poseDatagram({-5.0, 0, 0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(exact->x, 0.05);
  OpenTrackPose nan;
  nan.x = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(nan.hasPosition());
}

TEST(OpenTrackPose, OnlyFirstFortyEightBytesCount) {
  const auto pose = OpenTrackPose::parse(poseDatagram({0, 0, 0, 90, 0, 0}) + QByteArray(16, '\x7f'));
  ASSERT_TRUE(pose);
  EXPECT_DOUBLE_EQ(pose->yaw, -90.0);
}

TEST(OpenTrackPose, ShortDatagramsAreNoPose) {
  EXPECT_FALSE(OpenTrackPose::parse(QByteArray()));
  EXPECT_FALSE(OpenTrackPose::parse(poseDatagram({0, 0, 0, 90, 0, 0}).left(47)));
}

TEST(OpenTrackPose, NonFiniteValuesAreBoundedNotRefused) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // An angle that is not finite reads as 0; the others still count.
  const auto angle = OpenTrackPose::parse(poseDatagram({10, 0, 0, kNaN, 0, 90}));
  ASSERT_TRUE(angle);
  EXPECT_EQ(angle->yaw, 0.0);
  EXPECT_DOUBLE_EQ(angle->roll, 90.0);
  EXPECT_NEAR(angle->orientation[0], 0.0, 1e-6);
  EXPECT_NEAR(angle->orientation[1], 0.0, 1e-6);
  EXPECT_NEAR(angle->orientation[2], 0.70711, 1e-5);
  EXPECT_NEAR(angle->orientation[3], 0.70711, 1e-5);
  EXPECT_TRUE(angle->hasPosition());
  const auto infAngles = OpenTrackPose::parse(poseDatagram({0, 0, 0, kInf, -kInf, kNaN}));
  ASSERT_TRUE(infAngles);
  EXPECT_EQ(infAngles->yaw, 0.0);
  EXPECT_EQ(infAngles->pitch, 0.0);
  EXPECT_EQ(infAngles->roll, 0.0);
  EXPECT_EQ(infAngles->orientation, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
  // A position axis that is not finite: no position, the angles still count.
  for (double bad : {kInf, -kInf, kNaN}) {
    const auto pose = OpenTrackPose::parse(poseDatagram({bad, 30, -40, 90, 0, 0}));
    ASSERT_TRUE(pose);
    EXPECT_FALSE(pose->hasPosition());
    EXPECT_EQ(pose->x, 0.0);
    EXPECT_EQ(pose->y, 0.0);
    EXPECT_EQ(pose->z, 0.0);
    EXPECT_DOUBLE_EQ(pose->yaw, -90.0);
    EXPECT_NEAR(pose->orientation[1], -0.70711, 1e-5);
    EXPECT_NEAR(pose->orientation[3], 0.70711, 1e-5);
  }
}

}  // namespace
}  // namespace kx::webxr
