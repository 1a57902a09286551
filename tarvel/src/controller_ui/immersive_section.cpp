#include "controller_ui/immersive_section.hpp"

#include <cmath>

#include "data/settings_changes.hpp"

namespace tarvel::controller_ui {

using kx::engine::Quat;
using kx::engine::Transform;

namespace {

constexpr const char* kAxisFormats[] = {"x: %.3f", "y: %.3f", "z: %.3f", "w: %.3f"};
constexpr const char* kPositionIds[] = {"##position_x", "##position_y", "##position_z"};
constexpr const char* kRotationIds[] = {"##rotation_x", "##rotation_y", "##rotation_z", "##rotation_w"};

// Saving logs its own outcome; the entity keeps the new transform either way.
void store(ImmersiveSceneValue& scene, const std::string& name, const Transform& t) {
  (void)kx::tarvel::data::store_asset_placement(scene, name, stored_transform(t));
}

}  // namespace

std::optional<Quat> rotation_with_component(const Quat& rotation, int index, float value) {
  std::array<float, 4> q = kx::engine::quat_to_xyzw(rotation);
  q[static_cast<std::size_t>(index)] = value;
  const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(length > 0.0f) || !std::isfinite(length)) return std::nullopt;
  for (float& c : q) c /= length;
  return kx::engine::quat_from_xyzw(q);
}

kx::common_qor::Transform stored_transform(const Transform& t) {
  return kx::common_qor::Transform{{t.translation.x, t.translation.y, t.translation.z},
                                   kx::engine::quat_to_xyzw(t.rotation),
                                   {t.scale.x, t.scale.y, t.scale.z}};
}

void immersive_asset_rotation_editor(Ui& ui, const std::string& name, Transform& transform,
                                     ImmersiveSceneValue& scene) {
  for (int i = 0; i < 4; ++i) {
    float value = kx::engine::quat_to_xyzw(transform.rotation)[static_cast<std::size_t>(i)];
    if (!ui.slider(kRotationIds[i], value, -1.0f, 1.0f, kAxisFormats[i])) continue;
    // All four at zero is no rotation: the asset keeps its previous one.
    const auto rotation = rotation_with_component(transform.rotation, i, value);
    if (!rotation) continue;
    transform.rotation = *rotation;
    store(scene, name, transform);
  }
}

void immersive_asset_transform_editor(Ui& ui, const std::string& name, Transform& transform,
                                      ImmersiveSceneValue& scene) {
  ui.label("Scale");
  float scale = transform.scale.x;
  if (ui.slider("##scale", scale, 0.1f, 50.0f)) {
    transform.scale = kx::engine::Vec3(scale);  // always uniform from here on
    store(scene, name, transform);
  }
  ui.label("Position");
  for (int i = 0; i < 3; ++i) {
    if (ui.slider(kPositionIds[i], transform.translation[i], -40.0f, 40.0f, kAxisFormats[i])) {
      store(scene, name, transform);
    }
  }
  ui.collapsing("Rotation", [&] { immersive_asset_rotation_editor(ui, name, transform, scene); });
}

void immersive_environment_section(Ui& ui, SceneQuery& assets, ImmersiveSceneValue& scene) {
  for (auto asset : assets) {
    Transform& transform = std::get<0>(asset);
    const std::string& name = std::get<1>(asset).name;
    // The header's identity comes from the asset's name: assets of one name
    // share their open state (and their stored placement).
    ui.with_id(name, [&] {
      ui.collapsing(name, [&] { immersive_asset_transform_editor(ui, name, transform, scene); });
    });
  }
}

}  // namespace tarvel::controller_ui
