#include "plugins/hand_gizmos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include <glm/geometric.hpp>

namespace tarvel::plugins {

using namespace kx::engine;
using kx::hand_detection::DetectedHand;
using kx::hand_detection::HandLandmark;

namespace {

constexpr std::array<std::pair<std::uint64_t, std::uint64_t>, 23> kBones{{
    {0, 1},  {1, 2},   {2, 3},   {3, 4},               // thumb
    {0, 5},  {5, 6},   {6, 7},   {7, 8},               // index
    {0, 9},  {9, 10},  {10, 11}, {11, 12},             // middle
    {0, 13}, {13, 14}, {14, 15}, {15, 16},             // ring
    {0, 17}, {17, 18}, {18, 19}, {19, 20},             // little
    {5, 9},  {9, 13},  {13, 17},                       // palm
}};

constexpr float kDefaultDrawDistance = 3.0f;
constexpr float kNearestScreen = 0.75f;
constexpr float kScreenMargin = 0.08f;
constexpr float kLeastDrawDistance = 0.75f;
constexpr float kJointSphereFactor = 0.035f;
constexpr float kLeastJointDistance = 0.1f;
constexpr float kLeastPalmFraction = 0.01f;
constexpr std::size_t kSphereSegments = 32;

Color hand_color(const DetectedHand& hand) {
  if (!hand.handedness) return Color::srgb(0.9f, 0.9f, 0.2f);
  return *hand.handedness ? Color::srgb(0.2f, 1.0f, 0.4f) : Color::srgb(0.2f, 0.9f, 1.0f);
}

const HandLandmark* find(const DetectedHand& hand, std::uint64_t id) {
  for (const HandLandmark& l : hand.landmarks)
    if (l.id == id) return &l;
  return nullptr;
}

/// `v` scaled to length 1; zero when that is not possible (zero length, not
/// finite).
Vec3 normalize_or_zero(const Vec3& v) {
  const float rcp = 1.0f / glm::length(v);
  if (!std::isfinite(rcp) || rcp <= 0.0f) return Vec3(0.0f);
  return v * rcp;
}

}  // namespace

ImagePointRay image_point_ray(float x, float y, float image_width, float image_height, const Vec3& camera_position,
                              const GlobalTransform& plane, float passthrough_fov_degrees, float camera_fov_radians) {
  const float a = std::clamp(passthrough_fov_degrees, 45.0f, 170.0f) * kDegreesToRadians;
  const float height = 2.0f * kImagePlaneDistance * std::tan(a / 2.0f) * std::tan(camera_fov_radians / 2.0f);
  const float width = height * image_width / image_height;
  const Transform placed = plane.compute_transform();
  const Vec3 local((x / image_width - 0.5f) * width, (0.5f - y / image_height) * height, 0.0f);
  const Vec3 point = placed.translation + placed.rotation * local;
  Vec3 direction = normalize_or_zero(point - camera_position);
  if (direction == Vec3(0.0f)) direction = Vec3(0.0f, 0.0f, -1.0f);
  return ImagePointRay{camera_position, direction, point};
}

float camera_vertical_fov(const PerspectiveProjection* projection, const kx::tarvel::data::AppSettings& settings) {
  if (projection != nullptr) return projection->fov;
  return settings.camera_fov_angle * kDegreesToRadians;
}

void draw_hand_gizmos(Res<PassthroughHandTrackingResource> hands, Res<AppSettingsValue> app_settings,
                      Res<AppState> app_state, Query<const GlobalTransform, Option<const PerspectiveProjection>> cameras,
                      Query<const GlobalTransform, With<PassthroughBackground>> planes,
                      Query<const GlobalTransform, With<GpuVideoRenderer>, With<VideoRendererInfo>> screens,
                      Gizmos<> gizmos) {
  if (hands->hands.empty()) return;
  if (!app_state->camera_entity) return;
  auto camera = cameras.get(*app_state->camera_entity);
  if (!camera) return;
  const auto& [camera_transform, projection] = *camera;
  const Vec3 c = camera_transform.translation();
  const GlobalTransform* plane = planes.single();
  if (plane == nullptr) return;
  const auto& settings = app_settings->get();
  const float fov = camera_vertical_fov(projection, settings);

  float distance = kDefaultDrawDistance;
  for (const GlobalTransform& screen : screens) {
    const float d = glm::distance(screen.translation(), c);
    if (d > kNearestScreen) distance = std::min(distance, d);
  }
  distance = std::max(distance - kScreenMargin, kLeastDrawDistance);

  const float w = static_cast<float>(std::max<std::uint32_t>(hands->frame_width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(hands->frame_height, 1));
  for (const DetectedHand& hand : hands->hands) {
    const Color color = hand_color(hand);
    std::array<std::optional<Vec3>, 21> joints{};
    for (std::uint64_t id = 0; id < joints.size(); ++id) {
      const HandLandmark* l = find(hand, id);
      if (l == nullptr) continue;
      const ImagePointRay ray = image_point_ray(static_cast<float>(l->x), static_cast<float>(l->y), w, h, c, *plane,
                                                settings.passthrough_fov_angle, fov);
      const Vec3 toward = normalize_or_zero(ray.plane_point - c);
      joints[id] = glm::dot(toward, toward) > 1e-8f ? c + toward * distance : ray.plane_point;
    }
    float palm = 0.0f;
    const HandLandmark* index_base = find(hand, 5);
    const HandLandmark* little_base = find(hand, 17);
    if (index_base != nullptr && little_base != nullptr) {
      const float dx = static_cast<float>(index_base->x) - static_cast<float>(little_base->x);
      const float dy = static_cast<float>(index_base->y) - static_cast<float>(little_base->y);
      palm = std::sqrt(dx * dx + dy * dy);
    }
    for (const auto& [a, b] : kBones) {
      if (joints[a] && joints[b]) gizmos.line(*joints[a], *joints[b], color);
    }
    const float share = std::max(palm / w, kLeastPalmFraction);
    for (const auto& joint : joints) {
      if (!joint) continue;
      const float radius = std::max(glm::distance(*joint, c), kLeastJointDistance) * share * kJointSphereFactor;
      gizmos.sphere(*joint, quat_identity(), radius, color, kSphereSegments);
    }
  }
}

}  // namespace tarvel::plugins
