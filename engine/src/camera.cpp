#include "engine/camera.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/app.hpp"
#include "engine/asset.hpp"
#include "engine/query.hpp"
#include "engine/window.hpp"

namespace kx::engine {

Mat4 PerspectiveProjection::matrix() const {
  return glm::perspective(fov, aspect_ratio > 0.0f ? aspect_ratio : 1.0f, near, far);
}

std::optional<Ray3d> Camera::viewport_to_world(const GlobalTransform& camera_transform, glm::vec2 p) const {
  if (!computed.target_size || computed.target_size->x == 0 || computed.target_size->y == 0) return std::nullopt;
  const glm::vec2 size(computed.target_size->x, computed.target_size->y);
  const glm::vec2 ndc((p.x / size.x) * 2.0f - 1.0f, 1.0f - (p.y / size.y) * 2.0f);
  const Mat4 world_from_clip = camera_transform.matrix * glm::inverse(computed.clip_from_view);
  const glm::vec4 near = world_from_clip * glm::vec4(ndc, -1.0f, 1.0f);
  const glm::vec4 far = world_from_clip * glm::vec4(ndc, 1.0f, 1.0f);
  if (near.w == 0.0f || far.w == 0.0f) return std::nullopt;
  const Vec3 a = Vec3(near) / near.w, b = Vec3(far) / far.w;
  const Vec3 d = b - a;
  const float len = glm::length(d);
  if (!(len > 0.0f) || !std::isfinite(len)) return std::nullopt;
  return Ray3d{a, d / len};
}

std::optional<glm::vec2> Camera::world_to_viewport(const GlobalTransform& camera_transform, const Vec3& world) const {
  if (!computed.target_size) return std::nullopt;
  const glm::vec4 clip = computed.clip_from_view * glm::inverse(camera_transform.matrix) * glm::vec4(world, 1.0f);
  if (clip.w <= 0.0f) return std::nullopt;
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  const glm::vec2 size(computed.target_size->x, computed.target_size->y);
  return glm::vec2((ndc.x + 1.0f) * 0.5f * size.x, (1.0f - ndc.y) * 0.5f * size.y);
}

std::optional<glm::uvec2> render_target_size(World& world, const RenderTarget& target) {
  if (std::holds_alternative<RenderTarget::Image>(target.value)) {
    auto* images = world.get_resource<Assets<Image>>();
    if (images == nullptr) return std::nullopt;
    const Image* img = images->get(std::get<RenderTarget::Image>(target.value).handle);
    if (img == nullptr) return std::nullopt;
    return glm::uvec2(img->width, img->height);
  }
  std::optional<Entity> window;
  if (const auto* w = std::get_if<RenderTarget::Window>(&target.value)) {
    window = w->entity;
  } else {
    window = primary_window(world);
  }
  if (!window) return std::nullopt;
  const Window* w = world.get<Window>(*window);
  if (w == nullptr) return std::nullopt;
  return glm::uvec2(w->resolution.physical_width, w->resolution.physical_height);
}

namespace {

void update_cameras(World& world) {
  auto* cameras = world.storage<Camera>();
  if (cameras == nullptr) return;
  for (std::size_t i = 0; i < cameras->size(); ++i) {
    const Entity e = cameras->entity_at(i);
    Camera& camera = cameras->at(i);
    camera.computed.target_size = render_target_size(world, camera.target);
    if (auto* projection = world.get<PerspectiveProjection>(e)) {
      if (camera.computed.target_size && camera.computed.target_size->x > 0 && camera.computed.target_size->y > 0) {
        projection->aspect_ratio =
            static_cast<float>(camera.computed.target_size->x) / static_cast<float>(camera.computed.target_size->y);
      }
      camera.computed.clip_from_view = projection->matrix();
    }
  }
}

}  // namespace

void CameraPlugin::build(App& app) const {
  app.init_resource<ClearColor>();
  app.add_systems(Schedule::PostUpdate, update_cameras);
}

}  // namespace kx::engine
