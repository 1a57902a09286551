// The image-point ray against rays worked out by hand, and the hand drawing
// on a headless world: where the joints go, which bones and spheres are
// drawn, in which colour, and when nothing is drawn.

#include "plugins/hand_gizmos.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/gizmos.hpp"
#include "hand_test_poses.hpp"
#include "hand_tracking_fixture.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
using namespace testing;

::testing::AssertionResult near(const Vec3& a, const Vec3& b, float tolerance = 1e-4f) {
  if (glm::length(a - b) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", "
                                       << b.y << ", " << b.z << ")";
}

TEST(ImagePointRay, HandComputedRays) {
  const GlobalTransform ahead = GlobalTransform::from(Transform::from_xyz(0, 0, -60));
  Transform turned = Transform::from_xyz(5, 0, 0);
  turned.rotation = quat_from_axis_angle(Vec3(0, 1, 0), kQuarterTurn);  // local x -> world -z
  Transform stretched = Transform::from_xyz(0, 0, -60);
  stretched.scale = Vec3(50, 30, 1);
  const float tan_22_5 = 0.41421356f;
  struct Case {
    const char* what;
    float x, y, w, h;
    Vec3 camera;
    GlobalTransform plane;
    float passthrough_fov, camera_fov;
    Vec3 plane_point;
  };
  // With both fields of view at 90 degrees the plane is 120 high; a 200 ×
  // 100 image makes it 240 wide.
  const Case cases[] = {
      {"image centre", 100, 50, 200, 100, Vec3(0), ahead, 90, kQuarterTurn, Vec3(0, 0, -60)},
      {"top-left corner", 0, 0, 200, 100, Vec3(0), ahead, 90, kQuarterTurn, Vec3(-120, 60, -60)},
      {"bottom-right corner", 200, 100, 200, 100, Vec3(0), ahead, 90, kQuarterTurn, Vec3(120, -60, -60)},
      {"the plane's scale is not used", 0, 0, 200, 100, Vec3(0), GlobalTransform::from(stretched), 90, kQuarterTurn,
       Vec3(-120, 60, -60)},
      {"turned and moved plane, moved camera", 150, 25, 200, 100, Vec3(5, 0, 0), GlobalTransform::from(turned), 90,
       kQuarterTurn, Vec3(5, 30, -60)},
      {"passthrough 30 degrees counts as 45", 0, 0, 100, 100, Vec3(0), ahead, 30, kQuarterTurn,
       Vec3(-60 * tan_22_5, 60 * tan_22_5, -60)},
      {"45 degrees", 0, 0, 100, 100, Vec3(0), ahead, 45, kQuarterTurn, Vec3(-60 * tan_22_5, 60 * tan_22_5, -60)},
      {"camera 45 degrees: the tangents multiply", 0, 0, 100, 100, Vec3(0), ahead, 90, kQuarterTurn / 2,
       Vec3(-60 * tan_22_5, 60 * tan_22_5, -60)},
  };
  for (const Case& c : cases) {
    const ImagePointRay ray =
        image_point_ray(c.x, c.y, c.w, c.h, c.camera, c.plane, c.passthrough_fov, c.camera_fov);
    EXPECT_TRUE(near(ray.plane_point, c.plane_point, 1e-3f)) << c.what;
    EXPECT_EQ(ray.origin, c.camera) << c.what;
    EXPECT_TRUE(near(ray.direction, glm::normalize(c.plane_point - c.camera))) << c.what;
  }
  // 200 degrees is held at 170: tan(85 degrees) = 11.430052.
  const auto wide = image_point_ray(0, 0, 100, 100, Vec3(0), ahead, 200, kQuarterTurn);
  EXPECT_TRUE(near(wide.plane_point, Vec3(-60 * 11.430052f, 60 * 11.430052f, -60), 0.05f));
  // A camera on the plane point has no direction: straight ahead.
  const auto on_plane = image_point_ray(100, 50, 200, 100, Vec3(0, 0, -60), ahead, 90, kQuarterTurn);
  EXPECT_EQ(on_plane.direction, Vec3(0, 0, -1));
}

/// A 640 × 480 frame point as a joint `distance` units out along its line
/// of sight (both fields of view 90 degrees).
Vec3 joint(double x, double y, float distance) {
  const Vec3 p((static_cast<float>(x) / 640 - 0.5f) * 160, (0.5f - static_cast<float>(y) / 480) * 120, -60);
  return glm::normalize(p) * distance;
}

constexpr std::size_t kSphereLines = 3 * 32;

struct DrawFixture : HandTrackingFixture {
  DrawFixture() {
    app.add_plugins(GizmoPlugin{}, PassthroughHandTrackingPlugin{});
    show({open_hand()});
  }
  void show(std::vector<DetectedHand> hands, std::uint32_t w = 640, std::uint32_t h = 480) {
    app.world().resource<PassthroughHandTrackingResource>() = {std::move(hands), w, h};
  }
  Entity screen_at(float distance) {
    return app.world().spawn(GlobalTransform::from(Transform::from_xyz(0, 0, -distance)), GpuVideoRenderer{},
                             VideoRendererInfo{2, 1, 0});
  }
  const std::vector<GizmoLine>& lines() {
    frame();
    return app.world().resource<GizmoBuffer>().lines;
  }
};

TEST(HandGizmos, BonesJoinTheJointsOnTheSphereOfTheDrawDistance) {
  DrawFixture f;
  const auto& lines = f.lines();
  ASSERT_EQ(lines.size(), 23 + 21 * kSphereLines);
  const DetectedHand hand = open_hand();
  const std::pair<int, int> bones[] = {{0, 1},   {1, 2},   {2, 3},   {3, 4},   {0, 5},   {5, 6},
                                       {6, 7},   {7, 8},   {0, 9},   {9, 10},  {10, 11}, {11, 12},
                                       {0, 13},  {13, 14}, {14, 15}, {15, 16}, {0, 17},  {17, 18},
                                       {18, 19}, {19, 20}, {5, 9},   {9, 13},  {13, 17}};
  for (std::size_t i = 0; i < 23; ++i) {
    const auto& [a, b] = bones[i];
    EXPECT_TRUE(near(lines[i].a, joint(hand.landmarks[a].x, hand.landmarks[a].y, 2.92f))) << i;
    EXPECT_TRUE(near(lines[i].b, joint(hand.landmarks[b].x, hand.landmarks[b].y, 2.92f))) << i;
  }
  // The spheres follow in id order; the first circle of each starts at the
  // joint plus its radius along x. Palm 100 px of 640: radius 2.92 · 0.15625 · 0.035.
  for (std::size_t id = 0; id < 21; ++id) {
    const Vec3 centre = joint(hand.landmarks[id].x, hand.landmarks[id].y, 2.92f);
    EXPECT_TRUE(near(lines[23 + id * kSphereLines].a, centre + Vec3(2.92f * 0.15625f * 0.035f, 0, 0), 1e-5f)) << id;
  }
}

TEST(HandGizmos, DrawDistanceFollowsTheNearestScreen) {
  struct Case {
    std::vector<float> screens;
    float distance;
  };
  const Case cases[] = {
      {{}, 2.92f},
      {{5.0f}, 2.92f},
      {{1.5f}, 1.42f},
      {{0.8f}, 0.75f},          // 0.72 is raised to the least distance
      {{0.5f, 1.5f}, 1.42f},    // nearer than 0.75: ignored
  };
  for (const Case& c : cases) {
    DrawFixture f;
    f.show({open_hand()});
    for (float d : c.screens) f.screen_at(d);
    const Vec3 wrist = f.lines()[0].a;
    EXPECT_NEAR(glm::length(wrist), c.distance, 1e-4f) << c.screens.size();
  }
  // A screen without GpuVideoRenderer is not one of the screens drawn in front of.
  DrawFixture f;
  f.app.world().spawn(GlobalTransform::from(Transform::from_xyz(0, 0, -1.5f)), VideoRendererInfo{2, 1, 0});
  EXPECT_NEAR(glm::length(f.lines()[0].a), 2.92f, 1e-4f);
}

TEST(HandGizmos, ColourByHandedness) {
  struct Case {
    std::optional<bool> handedness;
    Color color;
  };
  for (const Case& c : {Case{true, Color::srgb(0.2f, 1.0f, 0.4f)}, Case{false, Color::srgb(0.2f, 0.9f, 1.0f)},
                        Case{std::nullopt, Color::srgb(0.9f, 0.9f, 0.2f)}}) {
    DrawFixture f;
    DetectedHand h = open_hand();
    h.handedness = c.handedness;
    f.show({h});
    const auto& lines = f.lines();
    EXPECT_EQ(lines.front().color_a.to_linear(), c.color.to_linear());
    EXPECT_EQ(lines.back().color_b.to_linear(), c.color.to_linear());
  }
}

TEST(HandGizmos, MissingLandmarksDropTheirBonesAndSpheres) {
  DrawFixture f;
  DetectedHand h = open_hand();
  std::erase_if(h.landmarks, [](const HandLandmark& l) { return l.id == 2; });
  f.show({h});
  EXPECT_EQ(f.lines().size(), 21 + 20 * kSphereLines);  // neither (1, 2) nor (2, 3)

  // Without landmark 17 the palm counts as 1 % of the image width.
  std::erase_if(h.landmarks, [](const HandLandmark& l) { return l.id == 17; });
  f.show({h});
  const auto& lines = f.lines();
  const std::size_t bones = 21 - 3;  // (0, 17), (17, 18), (13, 17) gone too
  ASSERT_EQ(lines.size(), bones + 19 * kSphereLines);
  const Vec3 wrist = joint(300, 450, 2.92f);
  EXPECT_TRUE(near(lines[bones].a, wrist + Vec3(2.92f * 0.01f * 0.035f, 0, 0), 1e-6f));
}

TEST(HandGizmos, FrameOfZeroSizeCountsAsOnePixel) {
  DrawFixture f;
  DetectedHand h;
  h.landmarks.push_back(HandLandmark{0, 0.5, 0.5, 0, 1});
  f.show({h}, 0, 0);
  const auto& lines = f.lines();
  ASSERT_EQ(lines.size(), kSphereLines);
  // Radius from the least palm share: 2.92 · 0.01 · 0.035, around the point straight ahead.
  EXPECT_TRUE(near(lines[0].a, Vec3(2.92f * 0.01f * 0.035f, 0, -2.92f), 1e-5f));
}

TEST(HandGizmos, CameraFieldOfViewFromItsProjectionElseFromTheSettings) {
  // The top-left image corner at distance 2.92: with a 90 degree view.
  const Vec3 corner = joint(0, 0, 2.92f);
  DrawFixture f;
  DetectedHand h;
  h.landmarks.push_back(HandLandmark{0, 0, 0, 0, 1});
  f.show({h});
  f.app_settings().camera_fov_angle = 25;
  EXPECT_TRUE(near(f.lines()[0].a - Vec3(2.92f * 0.01f * 0.035f, 0, 0), corner));  // the projection's 90 degrees

  f.app.world().remove<PerspectiveProjection>(f.camera);
  f.app_settings().camera_fov_angle = 90;
  EXPECT_TRUE(near(f.lines()[0].a - Vec3(2.92f * 0.01f * 0.035f, 0, 0), corner));

  f.app_settings().camera_fov_angle = 25;
  const float t = std::tan(12.5f * kDegreesToRadians);
  const Vec3 narrow = glm::normalize(Vec3(-80 * t, 60 * t, -60)) * 2.92f;
  EXPECT_TRUE(near(f.lines()[0].a - Vec3(2.92f * 0.01f * 0.035f, 0, 0), narrow));
}

TEST(HandGizmos, NothingWithoutOneImagePlaneACameraOrHandTracking) {
  DrawFixture f;
  ASSERT_FALSE(f.lines().empty());
  const Entity second = f.app.world().spawn(GlobalTransform{}, PassthroughBackground{});
  EXPECT_TRUE(f.lines().empty());
  f.app.world().despawn(second);
  f.app.world().despawn(f.plane);
  EXPECT_TRUE(f.lines().empty());

  DrawFixture g;
  g.app.world().resource<AppState>().camera_entity.reset();
  EXPECT_TRUE(g.lines().empty());
  g.app.world().resource<AppState>().camera_entity = g.camera;
  g.app.world().remove<GlobalTransform>(g.camera);
  EXPECT_TRUE(g.lines().empty());

  DrawFixture off;
  off.hand_settings().enabled = false;
  EXPECT_TRUE(off.lines().empty());
  off.hand_settings().enabled = true;
  EXPECT_FALSE(off.lines().empty());
}

}  // namespace
}  // namespace tarvel::plugins
