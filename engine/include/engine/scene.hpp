#pragma once
// Scenes: node trees with meshes and materials, loaded from glTF 2.0 files
// and spawned under a `SceneRoot` entity.
//
//   Handle<Scene> h = asset_server->load_scene("assets/room.gltf");
//   commands.spawn(SceneRoot{h}, Transform::from_scale(Vec3(10)));
//
// Loading happens at once on the calling thread. A file that cannot be
// loaded logs the error and leaves the handle without a scene, so the root
// shows nothing.

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "engine/asset.hpp"
#include "engine/entity.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/transform.hpp"

namespace kx::engine {

class App;
class World;

/// A node tree: each node has a local transform, an optional parent (index
/// of an earlier or later node) and meshes with their materials.
struct Scene {
  struct Primitive {
    Handle<Mesh> mesh;
    Handle<StandardMaterial> material;
  };
  struct SceneNode {
    std::string name;
    Transform transform;
    std::optional<std::size_t> parent;
    std::vector<Primitive> primitives;
  };
  std::vector<SceneNode> nodes;
};

/// Spawns a scene's nodes as children of this entity.
struct SceneRoot {
  Handle<Scene> handle;
};

/// The scene spawned under a root (kept by `ScenePlugin`).
struct SceneInstance {
  Handle<Scene> handle;
  std::vector<Entity> entities;
};

/// Reads a glTF 2.0 file (.gltf with external or embedded buffers, or .glb)
/// into the stores: meshes (triangles with positions, normals and first
/// texture coordinates), standard materials (base colour factor and
/// texture, double-sided, blend, KHR_materials_unlit) and images.
tl::expected<Scene, std::string> load_gltf(const std::string& path, Assets<Mesh>& meshes,
                                           Assets<StandardMaterial>& materials, Assets<Image>& images);

/// Loads assets from files (a resource).
class AssetServer {
 public:
  explicit AssetServer(World& world) : world_(&world) {}
  /// Loads a glTF scene; the handle has no scene when loading failed.
  Handle<Scene> load_scene(const std::string& path);

 private:
  World* world_;
};

/// Registers the stores and the asset server, and spawns scenes under new
/// `SceneRoot` entities (and again when the root's handle changes).
struct ScenePlugin {
  void build(App& app) const;
};

}  // namespace kx::engine
