#include "ar_server_plugins/pose_wire.hpp"

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace tarvel::ar_server_plugins;

namespace {

template <class T, std::size_t N>
T read_at(const std::array<std::uint8_t, N>& bytes, std::size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

Quat about_y(float angle) { return {0, std::sin(angle / 2), 0, std::cos(angle / 2)}; }

struct Item {
  bool enabled = true;
  float sensitivity = 1.0f;
  bool invert = false;
  float offset = 0.0f;
  std::optional<std::string> source;
};
struct Config {
  Item yaw, pitch, roll;
};

void expect_near(const EulerYxz& a, const EulerYxz& b) {
  EXPECT_NEAR(a.yaw, b.yaw, 1e-5f);
  EXPECT_NEAR(a.pitch, b.pitch, 1e-5f);
  EXPECT_NEAR(a.roll, b.roll, 1e-5f);
}

}  // namespace

TEST(PoseWire, WebSocketFrameOfIdentity) {
  auto f = encode_websocket_pose(Quat{});
  for (int i = 0; i < 24; ++i) EXPECT_EQ(f[i], 0) << i;
  EXPECT_EQ(read_at<double>(f, 24), 1.0);
  auto g = encode_websocket_pose(Quat{0.5f, -0.25f, 0.125f, 0.75f});
  EXPECT_EQ(read_at<double>(g, 0), 0.5);
  EXPECT_EQ(read_at<double>(g, 8), -0.25);
}

TEST(PoseWire, MonadoPacketLayout) {
  auto p = encode_monado_packet(Quat{0.1f, 0.2f, 0.3f, 0.9f}, std::nullopt);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()), 8), std::string("mndrmt3\0", 8));
  for (std::size_t i = 8; i < 104; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(read_at<float>(p, 104), 0.1f);
  EXPECT_EQ(read_at<float>(p, 116), 0.9f);
  for (std::size_t i = 120; i < kMonadoPacketSize; ++i) ASSERT_EQ(p[i], 0) << i;
  auto q = encode_monado_packet(Quat{}, Vec3{1, 2, 3});
  EXPECT_EQ(read_at<float>(q, 120), 1.0f);
  EXPECT_EQ(read_at<float>(q, 124), 2.0f);
  EXPECT_EQ(read_at<float>(q, 128), 3.0f);
}

TEST(PoseWire, EulerRoundTrip) {
  EulerYxz e{0.7f, -0.3f, 0.2f};
  expect_near(to_euler_yxz(from_euler_yxz(e)), e);
}

TEST(PoseWire, MouseDelta) {
  // A rotation about Y moves x; the sign follows invert.
  auto [dx, dy] = mouse_delta(Quat{}, about_y(0.01f), 2000.0f, false);
  EXPECT_EQ(dx, -20);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(mouse_delta(Quat{}, about_y(0.01f), 2000.0f, true).first, 20);
  // 0.0004 rad at 2000 is 0.8: truncated to nothing.
  EXPECT_EQ(mouse_delta(Quat{}, about_y(0.0004f), 2000.0f, false), std::make_pair(0, 0));
  // Saturation and NaN.
  EXPECT_EQ(mouse_delta(Quat{}, about_y(1.0f), 1e30f, true).first, 2147483647);
  EXPECT_EQ(mouse_delta(Quat{}, about_y(1.0f), NAN, true).first, 0);
}

TEST(PoseWire, MapAxis) {
  const Quat q = from_euler_yxz({0.4f, 0.2f, -0.1f});
  Config identity;
  expect_near(to_euler_yxz(map_axis(q, identity)), {0.4f, 0.2f, -0.1f});

  Config c;
  c.yaw.enabled = false;
  c.pitch.source = "yaw";
  expect_near(to_euler_yxz(map_axis(q, c)), {0.0f, 0.4f, -0.1f});

  Config r;
  r.yaw.source = "roll";
  r.yaw.invert = true;
  r.roll.sensitivity = 2.0f;
  r.pitch.offset = 10.0f;  // degrees
  expect_near(to_euler_yxz(map_axis(q, r)), {0.1f, 0.2f + 10.0f * 3.14159265f / 180.0f, -0.2f});

  for (const char* spelt : {"Roll", "ROLL", " roll"}) {
    Config s;
    s.yaw.source = spelt;
    expect_near(to_euler_yxz(map_axis(q, s)), {0.4f, 0.2f, -0.1f});
  }
}
