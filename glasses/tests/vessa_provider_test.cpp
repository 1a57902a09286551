#include "vessa_device_provider.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "log.hpp"
#include "vessa_vio/vessa_vio_test.h"

namespace zembra::xr {
namespace {

class VessaProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_log_level(0);
    vessa_vio_test_reset();
  }
  void TearDown() override { set_log_level(2); }
};

TEST_F(VessaProviderTest, ConfigTextEndsEveryLine) {
  const std::string head = "imu_predict_max_ts: 0.05\nlog_level_private: SILENT\nfast_parallel_lk: on\n";
  EXPECT_EQ(vessa_config_text(true, nullptr), head + "is_6dof: true\n");
  EXPECT_EQ(vessa_config_text(false, "a: 1"), head + "is_6dof: false\na: 1\n");
  EXPECT_EQ(vessa_config_text(true, "a: 1\n"), head + "is_6dof: true\na: 1\n");
}

// Column-major rotation about one axis by `angle`.
std::array<float, 16> rotation(int axis, float angle, float tx = 0, float ty = 0, float tz = 0) {
  std::array<float, 16> m{};
  const float c = std::cos(angle), s = std::sin(angle);
  auto at = [&](int r, int col) -> float& { return m[static_cast<std::size_t>(4 * col + r)]; };
  for (int i = 0; i < 4; ++i) at(i, i) = 1;
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  at(a, a) = c;
  at(a, b) = -s;
  at(b, a) = s;
  at(b, b) = c;
  at(0, 3) = tx;
  at(1, 3) = ty;
  at(2, 3) = tz;
  return m;
}

TEST_F(VessaProviderTest, MatrixToQuaternionOnEveryBranch) {
  struct Case {
    int axis;
    float angle;
  };
  // Small angles take the positive-trace branch; pi about each axis takes
  // the branch of that axis' diagonal element.
  const Case cases[] = {{0, 0.3f}, {1, -1.0f}, {2, 2.0f}, {0, 3.14159265f}, {1, 3.14159265f}, {2, 3.14159265f}};
  for (const Case& c : cases) {
    auto m = rotation(c.axis, c.angle);
    float q[4];
    vessa_matrix_to_quaternion(m.data(), q);
    float expected[4] = {std::cos(c.angle / 2), 0, 0, 0};
    expected[1 + c.axis] = std::sin(c.angle / 2);
    const float sign = (q[0] * expected[0] + q[1 + c.axis] * expected[1 + c.axis]) < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], sign * expected[i], 1e-5) << c.axis << " " << c.angle << " " << i;
  }
}

TEST_F(VessaProviderTest, PoseStatusFollowsTrackingStateAndDofOption) {
  auto m = rotation(2, 0.5f, 1.0f, 2.0f, 3.0f);
  struct Case {
    int state;
    bool six_dof;
    int status;
  };
  const Case cases[] = {{2, true, 0}, {4, true, 1}, {4, false, 0}, {1, false, 1}};
  for (const Case& c : cases) {
    VessaDeviceProvider provider;
    provider.set_six_dof(c.six_dof);
    provider.initialize(nullptr, nullptr);
    vessa_vio_test_script_pose(m.data(), c.state, 0, 0);
    glasses_pose pose{};
    int status = -1;
    ASSERT_TRUE(provider.get_gl_pose(&pose, 0.25, &status));
    EXPECT_EQ(status, c.status) << c.state << " " << c.six_dof;
    EXPECT_EQ(pose.position[0], 1.0f);
    EXPECT_EQ(pose.position[2], 3.0f);
    EXPECT_NEAR(pose.orientation[0], std::cos(0.25f), 1e-6);
    EXPECT_NEAR(pose.orientation[3], std::sin(0.25f), 1e-6);
  }
}

TEST_F(VessaProviderTest, AbsentDeviceFailsPoseWithStatusOne) {
  VessaDeviceProvider provider;
  glasses_pose pose{};
  int status = -1;
  EXPECT_FALSE(provider.get_gl_pose(&pose, 0.0, &status));  // not initialized
  EXPECT_EQ(status, -1);
  provider.initialize(nullptr, nullptr);
  EXPECT_FALSE(provider.get_gl_pose(&pose, 0.0, &status));
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(provider.reset_pose());
  std::uint8_t buffer[512];
  EXPECT_EQ(provider.read(buffer, 512), -1);
  EXPECT_EQ(provider.read(nullptr, 512), -2);
}

}  // namespace
}  // namespace zembra::xr
