#pragma once
// The standard material: a base colour, optionally textured, unlit or
// simply lit (ambient plus directional lights), opaque or blended.

#include <optional>

#include "engine/asset.hpp"
#include "engine/color.hpp"
#include "engine/image.hpp"
#include "engine/transform.hpp"

namespace kx::engine {

enum class AlphaMode : std::uint8_t {
  Opaque,
  /// Drawn after the opaque meshes, back to front, blended by alpha.
  Blend,
};

enum class CullMode : std::uint8_t { None, Back, Front };

struct StandardMaterial {
  /// Multiplies the texture; linear colour.
  Color base_color = Color::white();
  /// Sampled with the mesh's texture coordinates; a handle whose image has
  /// no pixels yet keeps the mesh from being drawn.
  std::optional<Handle<Image>> base_color_texture{};
  /// Light does not change the colour.
  bool unlit = false;
  /// Faces not drawn; `None` draws both faces.
  CullMode cull_mode = CullMode::Back;
  AlphaMode alpha_mode = AlphaMode::Opaque;
  /// Share of light reflected at normal incidence (simple lighting adds it
  /// as a faint specular term).
  float reflectance = 0.5f;
};

/// The material an entity's mesh is drawn with.
struct MeshMaterial3d {
  Handle<StandardMaterial> handle;
};

/// Light that reaches every surface equally (a resource).
struct AmbientLight {
  Color color = Color::white();
  /// Scale of `color`; 0 leaves lit surfaces dark except for direct light.
  float brightness = 0.3f;
};

/// Parallel light along the entity's forward (-Z) direction.
struct DirectionalLight {
  Color color = Color::white();
  /// Scale of `color`.
  float illuminance = 1.0f;
};

}  // namespace kx::engine
