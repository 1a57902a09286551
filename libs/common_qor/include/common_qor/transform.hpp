#pragma once
// `Transform` as the settings files store it: translation, rotation (a
// quaternion x, y, z, w) and scale, each defaulting to the identity when
// missing. The quaternion is normalised neither on read nor on write.

#include <array>

#include "base/describe.hpp"

namespace kx::common_qor {

struct Transform {
  std::array<float, 3> translation{0, 0, 0};
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::array<float, 3> scale{1, 1, 1};
  bool operator==(const Transform&) const = default;
};
KX_RECORD(Transform, KX_FIELD_DEFAULT(translation), KX_FIELD_DEFAULT(rotation), KX_FIELD_DEFAULT(scale))

}  // namespace kx::common_qor
