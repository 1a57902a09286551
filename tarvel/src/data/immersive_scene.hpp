#pragma once
// `ImmersiveScenePersistent`: the placement of every immersive asset the
// renderer has shown, by asset name; persisted under the name
// "immersive_scene". Its JSON form is the bare map (an object from asset name
// to stored `Transform`); the default is the empty map.

#include <string>
#include <unordered_map>

#include "common_qor/transform.hpp"

namespace kx::tarvel::data {

using ImmersiveScenePersistent = std::unordered_map<std::string, common_qor::Transform>;

/// Where an asset seen for the first time is placed: at the origin,
/// unrotated, ten times its size.
inline common_qor::Transform first_asset_placement() {
  common_qor::Transform t;
  t.scale = {10, 10, 10};
  return t;
}

}  // namespace kx::tarvel::data
