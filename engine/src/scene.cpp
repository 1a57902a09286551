#include "engine/scene.hpp"

#include <cstring>

#include <tiny_gltf.h>

#include "base/log.hpp"
#include "engine/app.hpp"
#include "engine/image.hpp"
#include "engine/visibility.hpp"

namespace kx::engine {

namespace {

constexpr std::string_view kLog = "engine::scene";

// The bytes of an accessor's elements, checked against its buffer: the
// element at `i` starts at `data + i * stride`.
struct AccessorView {
  const std::uint8_t* data = nullptr;
  std::size_t count = 0;
  std::size_t stride = 0;
};

std::optional<AccessorView> view_accessor(const tinygltf::Model& model, int index, int type, int component) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) return std::nullopt;
  const auto& acc = model.accessors[static_cast<std::size_t>(index)];
  if (acc.type != type || (component >= 0 && acc.componentType != component)) return std::nullopt;
  if (acc.bufferView < 0 || static_cast<std::size_t>(acc.bufferView) >= model.bufferViews.size()) return std::nullopt;
  const auto& bv = model.bufferViews[static_cast<std::size_t>(acc.bufferView)];
  if (bv.buffer < 0 || static_cast<std::size_t>(bv.buffer) >= model.buffers.size()) return std::nullopt;
  const auto& buffer = model.buffers[static_cast<std::size_t>(bv.buffer)].data;
  const int elem = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(acc.componentType)) *
                   tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(acc.type));
  if (elem <= 0) return std::nullopt;
  const std::size_t stride = bv.byteStride != 0 ? bv.byteStride : static_cast<std::size_t>(elem);
  const std::size_t start = bv.byteOffset + acc.byteOffset;
  if (stride < static_cast<std::size_t>(elem) || bv.byteOffset + bv.byteLength > buffer.size()) return std::nullopt;
  if (acc.count > 0 && start + (acc.count - 1) * stride + static_cast<std::size_t>(elem) > bv.byteOffset + bv.byteLength) {
    return std::nullopt;
  }
  return AccessorView{buffer.data() + start, acc.count, stride};
}

template <class T>
T read_at(const AccessorView& v, std::size_t i) {
  T out;
  std::memcpy(&out, v.data + i * v.stride, sizeof(T));
  return out;
}

std::optional<Mesh> convert_primitive(const tinygltf::Model& model, const tinygltf::Primitive& prim) {
  if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1) return std::nullopt;
  auto attr = [&](const char* name) {
    auto it = prim.attributes.find(name);
    return it == prim.attributes.end() ? -1 : it->second;
  };
  const auto pos = view_accessor(model, attr("POSITION"), TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT);
  if (!pos) return std::nullopt;
  Mesh mesh;
  mesh.positions.resize(pos->count);
  for (std::size_t i = 0; i < pos->count; ++i) {
    const auto p = read_at<std::array<float, 3>>(*pos, i);
    mesh.positions[i] = Vec3(p[0], p[1], p[2]);
  }
  if (const auto n = view_accessor(model, attr("NORMAL"), TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT);
      n && n->count == pos->count) {
    mesh.normals.resize(n->count);
    for (std::size_t i = 0; i < n->count; ++i) {
      const auto p = read_at<std::array<float, 3>>(*n, i);
      mesh.normals[i] = Vec3(p[0], p[1], p[2]);
    }
  }
  if (const auto uv = view_accessor(model, attr("TEXCOORD_0"), TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT);
      uv && uv->count == pos->count) {
    mesh.uvs.resize(uv->count);
    for (std::size_t i = 0; i < uv->count; ++i) {
      const auto p = read_at<std::array<float, 2>>(*uv, i);
      mesh.uvs[i] = glm::vec2(p[0], p[1]);
    }
  }
  if (prim.indices >= 0) {
    const auto idx = view_accessor(model, prim.indices, TINYGLTF_TYPE_SCALAR, -1);
    if (!idx) return std::nullopt;
    const int comp = model.accessors[static_cast<std::size_t>(prim.indices)].componentType;
    mesh.indices.resize(idx->count);
    for (std::size_t i = 0; i < idx->count; ++i) {
      switch (comp) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
          mesh.indices[i] = read_at<std::uint8_t>(*idx, i);
          break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
          mesh.indices[i] = read_at<std::uint16_t>(*idx, i);
          break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
          mesh.indices[i] = read_at<std::uint32_t>(*idx, i);
          break;
        default:
          return std::nullopt;
      }
    }
  }
  if (!mesh.is_valid()) return std::nullopt;
  return mesh;
}

std::optional<Handle<Image>> convert_image(const tinygltf::Model& model, int texture_index, Assets<Image>& images,
                                           std::vector<std::optional<Handle<Image>>>& cache) {
  if (texture_index < 0 || static_cast<std::size_t>(texture_index) >= model.textures.size()) return std::nullopt;
  const int source = model.textures[static_cast<std::size_t>(texture_index)].source;
  if (source < 0 || static_cast<std::size_t>(source) >= model.images.size()) return std::nullopt;
  if (cache[static_cast<std::size_t>(source)]) return cache[static_cast<std::size_t>(source)];
  const auto& img = model.images[static_cast<std::size_t>(source)];
  if (img.width <= 0 || img.height <= 0 || img.bits != 8 || img.component < 1 || img.component > 4) {
    return std::nullopt;
  }
  const auto w = static_cast<std::uint32_t>(img.width), h = static_cast<std::uint32_t>(img.height);
  const auto comp = static_cast<std::size_t>(img.component);
  if (img.image.size() < std::size_t{w} * h * comp) return std::nullopt;
  Image out = Image::zeroed(w, h, TextureFormat::Rgba8UnormSrgb);
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    const std::uint8_t* s = img.image.data() + i * comp;
    std::uint8_t* d = out.data.data() + i * 4;
    d[0] = s[0];
    d[1] = comp >= 3 ? s[1] : s[0];
    d[2] = comp >= 3 ? s[2] : s[0];
    d[3] = comp == 4 ? s[3] : (comp == 2 ? s[1] : 255);
  }
  cache[static_cast<std::size_t>(source)] = images.add(std::move(out));
  return cache[static_cast<std::size_t>(source)];
}

Transform node_transform(const tinygltf::Node& node) {
  if (node.matrix.size() == 16) {
    Mat4 m;
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) m[c][r] = static_cast<float>(node.matrix[static_cast<std::size_t>(c * 4 + r)]);
    }
    return Transform::from_matrix(m);
  }
  Transform t;
  if (node.translation.size() == 3) {
    t.translation = Vec3(node.translation[0], node.translation[1], node.translation[2]);
  }
  if (node.rotation.size() == 4) {
    t.rotation = glm::normalize(quat_from_xyzw(static_cast<float>(node.rotation[0]), static_cast<float>(node.rotation[1]),
                                               static_cast<float>(node.rotation[2]), static_cast<float>(node.rotation[3])));
  }
  if (node.scale.size() == 3) t.scale = Vec3(node.scale[0], node.scale[1], node.scale[2]);
  return t;
}

}  // namespace

tl::expected<Scene, std::string> load_gltf(const std::string& path, Assets<Mesh>& meshes,
                                           Assets<StandardMaterial>& materials, Assets<Image>& images) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  const bool binary = path.size() >= 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
  const bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                         : loader.LoadASCIIFromFile(&model, &err, &warn, path);
  if (!warn.empty()) KX_WARN(kLog, "{}: {}", path, warn);
  if (!ok) return tl::unexpected(err.empty() ? std::string("cannot load glTF file") : err);

  std::vector<std::optional<Handle<Image>>> image_cache(model.images.size());
  std::vector<Handle<StandardMaterial>> material_handles;
  for (const auto& m : model.materials) {
    StandardMaterial mat;
    const auto& f = m.pbrMetallicRoughness.baseColorFactor;
    if (f.size() == 4) {
      mat.base_color = Color::linear(static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<float>(f[2]),
                                     static_cast<float>(f[3]));
    }
    mat.base_color_texture = convert_image(model, m.pbrMetallicRoughness.baseColorTexture.index, images, image_cache);
    mat.cull_mode = m.doubleSided ? CullMode::None : CullMode::Back;
    mat.alpha_mode = m.alphaMode == "BLEND" ? AlphaMode::Blend : AlphaMode::Opaque;
    mat.unlit = m.extensions.count("KHR_materials_unlit") > 0;
    material_handles.push_back(materials.add(std::move(mat)));
  }
  std::optional<Handle<StandardMaterial>> default_material;

  std::vector<std::vector<Scene::Primitive>> mesh_primitives;
  for (const auto& m : model.meshes) {
    std::vector<Scene::Primitive> prims;
    for (const auto& p : m.primitives) {
      auto mesh = convert_primitive(model, p);
      if (!mesh) {
        KX_WARN(kLog, "{}: a primitive of mesh '{}' is not a valid triangle list; skipped", path, m.name);
        continue;
      }
      Handle<StandardMaterial> material;
      if (p.material >= 0 && static_cast<std::size_t>(p.material) < material_handles.size()) {
        material = material_handles[static_cast<std::size_t>(p.material)];
      } else {
        if (!default_material) default_material = materials.add(StandardMaterial{});
        material = *default_material;
      }
      prims.push_back({meshes.add(std::move(*mesh)), material});
    }
    mesh_primitives.push_back(std::move(prims));
  }

  Scene scene;
  const int scene_index = model.defaultScene >= 0 ? model.defaultScene : 0;
  if (model.scenes.empty() || static_cast<std::size_t>(scene_index) >= model.scenes.size()) return scene;
  // Walk the scene's trees; a node reached twice (malformed file) is
  // visited once.
  std::vector<bool> seen(model.nodes.size(), false);
  std::vector<std::pair<int, std::optional<std::size_t>>> stack;
  for (int root : model.scenes[static_cast<std::size_t>(scene_index)].nodes) stack.emplace_back(root, std::nullopt);
  while (!stack.empty()) {
    const auto [index, parent] = stack.back();
    stack.pop_back();
    if (index < 0 || static_cast<std::size_t>(index) >= model.nodes.size() || seen[static_cast<std::size_t>(index)]) {
      continue;
    }
    seen[static_cast<std::size_t>(index)] = true;
    const auto& node = model.nodes[static_cast<std::size_t>(index)];
    Scene::SceneNode out;
    out.name = node.name;
    out.transform = node_transform(node);
    out.parent = parent;
    if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) < mesh_primitives.size()) {
      out.primitives = mesh_primitives[static_cast<std::size_t>(node.mesh)];
    }
    scene.nodes.push_back(std::move(out));
    const std::size_t me = scene.nodes.size() - 1;
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) stack.emplace_back(*it, me);
  }
  return scene;
}

Handle<Scene> AssetServer::load_scene(const std::string& path) {
  auto& scenes = world_->init_resource<Assets<Scene>>();
  const Handle<Scene> handle = scenes.reserve_handle();
  auto scene = load_gltf(path, world_->init_resource<Assets<Mesh>>(), world_->init_resource<Assets<StandardMaterial>>(),
                         world_->init_resource<Assets<Image>>());
  if (!scene) {
    KX_ERROR(kLog, "failed to load scene {}: {}", path, scene.error());
    return handle;
  }
  world_->init_resource<Assets<Scene>>().insert(handle, std::move(*scene));
  return handle;
}

namespace {

void spawn_scenes(World& world) {
  auto* roots = world.storage<SceneRoot>();
  auto* scenes = world.get_resource<Assets<Scene>>();
  if (roots == nullptr || scenes == nullptr) return;
  std::vector<std::pair<Entity, Handle<Scene>>> todo;
  for (std::size_t i = 0; i < roots->size(); ++i) {
    const Entity e = roots->entity_at(i);
    const SceneInstance* inst = world.get<SceneInstance>(e);
    if (inst != nullptr && inst->handle == roots->at(i).handle) continue;
    if (scenes->get(roots->at(i).handle) == nullptr) continue;
    todo.emplace_back(e, roots->at(i).handle);
  }
  for (const auto& [root, handle] : todo) {
    if (const SceneInstance* old = world.get<SceneInstance>(root)) {
      const auto entities = old->entities;
      for (Entity e : entities) world.despawn(e);
    }
    const Scene scene = *world.resource<Assets<Scene>>().get(handle);
    SceneInstance inst{handle, {}};
    std::vector<Entity> node_entities;
    for (const auto& node : scene.nodes) {
      const Entity e = world.spawn(node.transform, Visibility::Inherited);
      node_entities.push_back(e);
      for (const auto& prim : node.primitives) {
        const Entity p = world.spawn(Transform{}, Visibility::Inherited, Mesh3d{prim.mesh}, MeshMaterial3d{prim.material});
        world.add_child(e, p);
      }
    }
    for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
      const auto parent = scene.nodes[i].parent;
      if (parent) {
        world.add_child(node_entities[*parent], node_entities[i]);
      } else {
        world.add_child(root, node_entities[i]);
        inst.entities.push_back(node_entities[i]);
      }
    }
    if (!world.has<Visibility>(root)) world.insert(root, Visibility::Inherited);
    world.insert(root, std::move(inst));
  }
}

}  // namespace

void ScenePlugin::build(App& app) const {
  app.init_resource<Assets<Scene>>()
      .init_resource<Assets<Mesh>>()
      .init_resource<Assets<StandardMaterial>>()
      .init_resource<Assets<Image>>();
  app.insert_resource(AssetServer(app.world()));
  app.add_systems(Schedule::PreUpdate, spawn_scenes);
}

}  // namespace kx::engine
