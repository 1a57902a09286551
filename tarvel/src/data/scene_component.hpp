#pragma once
// `SceneComponent`: marks the root entity of an immersive asset's scene with
// the asset's name (the key of its placement in `ImmersiveScenePersistent`).

#include <string>

namespace kx::tarvel::data {

struct SceneComponent {
  std::string name;
};

}  // namespace kx::tarvel::data
