#pragma once
// The "💻 Immersive Environment" section: scale, move and turn each
// immersive asset in place; every change is applied to the asset's entity
// and stored under the asset's name.

#include <optional>
#include <string>

#include "common_qor/transform.hpp"
#include "controller_ui/panel_types.hpp"
#include "controller_ui/ui.hpp"
#include "data/scene_component.hpp"
#include "engine/query.hpp"
#include "engine/transform.hpp"

namespace tarvel::controller_ui {

using SceneQuery = kx::engine::Query<kx::engine::Transform, const kx::tarvel::data::SceneComponent>;

/// The rotation after component `index` (0..3 for x, y, z, w) was set to
/// `value` and the quaternion normalised again; empty when the four
/// components leave no length to divide by (the rotation then stays).
std::optional<kx::engine::Quat> rotation_with_component(const kx::engine::Quat& rotation, int index, float value);

/// The stored form of an entity's transform.
kx::common_qor::Transform stored_transform(const kx::engine::Transform& t);

void immersive_environment_section(Ui& ui, SceneQuery& assets, ImmersiveSceneValue& scene);
void immersive_asset_transform_editor(Ui& ui, const std::string& name, kx::engine::Transform& transform,
                                      ImmersiveSceneValue& scene);
void immersive_asset_rotation_editor(Ui& ui, const std::string& name, kx::engine::Transform& transform,
                                     ImmersiveSceneValue& scene);

}  // namespace tarvel::controller_ui
