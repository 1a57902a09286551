// Extraction: the main world's assets and components become the render
// world's `RenderFrame`, and copies of the changed assets go with it; in
// preparation the copies go to the back end, then the frame is drawn (on
// the render thread when the app runs one: extraction is the only step
// that touches the main world, and it never calls the GPU).
#include <algorithm>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/log.hpp"
#include "engine/app.hpp"
#include "engine/camera.hpp"
#include "engine/grid.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/ui.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"
#include "render/frame_change.hpp"
#include "render/tracked_backend.hpp"

namespace kx::engine {

namespace {

constexpr std::string_view kLog = "engine::render";

// Asset versions the back end holds (render world).
struct RenderAssetVersions {
  std::unordered_map<AssetId, std::uint64_t> meshes;
  std::unordered_map<AssetId, std::uint64_t> images;
};

// Assets changed since the last extraction, copied there, for the back end
// (render world).
struct PendingAssetWrites {
  std::vector<std::pair<AssetId, Mesh>> meshes;
  std::vector<AssetId> removed_meshes;
  std::vector<std::pair<AssetId, Image>> images;
  std::vector<AssetId> removed_images;
};

struct ExtractedFrame {
  RenderFrame frame;
  /// The main world asked for this frame to be drawn.
  bool redraw = false;
  /// The main world's `DisplayRefresh`.
  Duration refresh_period{0};
};

/// The back end as the render world holds it, with its change notes.
struct TrackedDevice {
  std::shared_ptr<TrackedBackend> backend;
};

/// What the windows show and when it was drawn (render world).
struct ShownFrame {
  /// The last frame drawn, without its read-backs; none before the first.
  std::optional<RenderFrame> frame;
  std::optional<TimePoint> drawn_at;
};

template <class T, class Write, class Remove>
void sync_assets(const Assets<T>* store, std::unordered_map<AssetId, std::uint64_t>& held, Write write,
                 Remove remove) {
  std::unordered_set<AssetId> seen;
  if (store != nullptr) {
    store->each([&](AssetId id, const T& asset, std::uint64_t version) {
      seen.insert(id);
      auto it = held.find(id);
      if (it != held.end() && it->second == version) return;
      write(id, asset);
      held[id] = version;
    });
  }
  for (auto it = held.begin(); it != held.end();) {
    if (seen.count(it->first) == 0) {
      remove(it->first);
      it = held.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<TargetId> target_of(World& main, const Camera& camera) {
  if (const auto* img = std::get_if<RenderTarget::Image>(&camera.target.value)) {
    const auto* images = main.get_resource<Assets<Image>>();
    const Image* image = images != nullptr ? images->get(img->handle) : nullptr;
    if (image == nullptr || !image->usage.render_target) return std::nullopt;
    return image_target(img->handle);
  }
  std::optional<Entity> window;
  if (const auto* w = std::get_if<RenderTarget::Window>(&camera.target.value)) {
    window = w->entity;
  } else {
    window = primary_window(main);
  }
  if (!window || !main.has<RawWindowHandle>(*window)) return std::nullopt;
  return window_target(*window);
}

bool visible(World& main, Entity e) {
  const InheritedVisibility* v = main.get<InheritedVisibility>(e);
  return v == nullptr || v->value;
}

MaterialParams material_params(const StandardMaterial& m) {
  MaterialParams p;
  p.base_color = m.base_color;
  if (m.base_color_texture) p.base_color_texture = m.base_color_texture->id;
  p.unlit = m.unlit;
  p.cull_mode = m.cull_mode;
  p.alpha_mode = m.alpha_mode;
  p.reflectance = m.reflectance;
  return p;
}

void extract_ui(World& main, Entity camera, ExtractedView& view) {
  auto* nodes = main.storage<ComputedNode>();
  if (nodes == nullptr) return;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < nodes->size(); ++i) {
    const ComputedNode& n = nodes->at(i);
    if (n.stack_index != kNotLaidOut && n.camera == camera && visible(main, nodes->entity_at(i))) order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return nodes->at(a).stack_index < nodes->at(b).stack_index; });
  for (std::size_t i : order) {
    const Entity e = nodes->entity_at(i);
    const ComputedNode& n = nodes->at(i);
    if (const auto* bg = main.get<BackgroundColor>(e); bg != nullptr && bg->color.a > 0.0f) {
      view.ui.push_back(UiQuad{n.position, n.position + n.size, {0, 0}, {1, 1}, bg->color, std::nullopt});
    }
    if (const auto* text = main.get<ComputedText>(e); text != nullptr && main.has<Text>(e)) {
      const TextColor* tc = main.get<TextColor>(e);
      const Color color = tc != nullptr ? tc->color : Color::white();
      for (const auto& g : text->glyphs) {
        view.ui.push_back(UiQuad{n.position + g.min, n.position + g.max, g.uv_min, g.uv_max, color, text->atlas.id});
      }
    }
  }
}

void extract(World& render) {
  World& main = *render.resource<MainWorld>();
  const RenderBackend& backend = *render.resource<RenderDevice>().backend;
  auto& versions = render.init_resource<RenderAssetVersions>();
  auto& writes = render.init_resource<PendingAssetWrites>();
  sync_assets(
      main.get_resource<Assets<Mesh>>(), versions.meshes,
      [&](AssetId id, const Mesh& m) { writes.meshes.emplace_back(id, m); },
      [&](AssetId id) { writes.removed_meshes.push_back(id); });
  sync_assets(
      main.get_resource<Assets<Image>>(), versions.images,
      [&](AssetId id, const Image& img) { writes.images.emplace_back(id, img); },
      [&](AssetId id) { writes.removed_images.push_back(id); });

  RenderFrame frame;
  if (auto* windows = main.storage<Window>()) {
    for (std::size_t i = 0; i < windows->size(); ++i) {
      const Entity e = windows->entity_at(i);
      const RawWindowHandle* raw = main.get<RawWindowHandle>(e);
      if (raw == nullptr || raw->glfw_window == nullptr) continue;
      const Window& w = windows->at(i);
      frame.windows.push_back(
          ExtractedWindow{e, raw->glfw_window, w.resolution.physical_width, w.resolution.physical_height});
    }
  }

  const auto* materials = main.get_resource<Assets<StandardMaterial>>();
  const auto* meshes = main.get_resource<Assets<Mesh>>();
  const auto* gizmos = main.get_resource<GizmoBuffer>();
  const Color default_clear = main.init_resource<ClearColor>().color;
  Color ambient = Color::linear(0.3f, 0.3f, 0.3f);
  if (const auto* a = main.get_resource<AmbientLight>()) {
    ambient = Color::linear(a->color.r * a->brightness, a->color.g * a->brightness, a->color.b * a->brightness);
  }
  std::vector<DirectionalLightData> lights;
  if (auto* ls = main.storage<DirectionalLight>()) {
    for (std::size_t i = 0; i < ls->size() && lights.size() < 4; ++i) {
      const GlobalTransform* g = main.get<GlobalTransform>(ls->entity_at(i));
      if (g == nullptr || !visible(main, ls->entity_at(i))) continue;
      const DirectionalLight& l = ls->at(i);
      lights.push_back({g->forward(), Vec3(l.color.r, l.color.g, l.color.b) * l.illuminance});
    }
  }
  std::optional<GridParams> grid;
  if (auto* grids = main.storage<InfiniteGrid>()) {
    for (std::size_t i = 0; i < grids->size() && !grid; ++i) {
      const Entity e = grids->entity_at(i);
      if (!visible(main, e)) continue;
      const GlobalTransform* g = main.get<GlobalTransform>(e);
      const InfiniteGrid& s = grids->at(i);
      grid = GridParams{g != nullptr ? g->matrix : Mat4(1.0f), s.spacing,          s.major_every,  s.fadeout_distance,
                        s.minor_color,                          s.major_color,      s.x_axis_color, s.z_axis_color};
    }
  }

  if (auto* cameras = main.storage<Camera>()) {
    for (std::size_t ci = 0; ci < cameras->size(); ++ci) {
      const Entity camera_entity = cameras->entity_at(ci);
      const Camera& camera = cameras->at(ci);
      const GlobalTransform* cg = main.get<GlobalTransform>(camera_entity);
      if (!camera.is_active || cg == nullptr || !camera.computed.target_size) continue;
      if (camera.computed.target_size->x == 0 || camera.computed.target_size->y == 0) continue;
      const auto target = target_of(main, camera);
      if (!target) continue;
      ExtractedView view;
      view.camera = camera_entity;
      view.order = camera.order;
      view.target = *target;
      view.target_size = *camera.computed.target_size;
      view.view_from_world = glm::inverse(cg->matrix);
      view.clip_from_view = camera.computed.clip_from_view;
      view.camera_position = cg->translation();
      switch (camera.clear_color.kind) {
        case ClearColorConfig::Kind::Default:
          view.clear = default_clear;
          break;
        case ClearColorConfig::Kind::Custom:
          view.clear = camera.clear_color.color;
          break;
        case ClearColorConfig::Kind::None:
          break;
      }
      view.hdr = camera.hdr;
      view.ambient = ambient;
      view.directional_lights = lights;
      view.grid = grid;
      const Frustum frustum = Frustum::from_clip_from_world(view.clip_from_view * view.view_from_world);
      std::vector<std::pair<float, DrawItem>> blended;
      if (auto* items = main.storage<Mesh3d>(); items != nullptr && materials != nullptr && meshes != nullptr) {
        for (std::size_t i = 0; i < items->size(); ++i) {
          const Entity e = items->entity_at(i);
          const MeshMaterial3d* mm = main.get<MeshMaterial3d>(e);
          const GlobalTransform* g = main.get<GlobalTransform>(e);
          if (mm == nullptr || g == nullptr || !visible(main, e)) continue;
          const StandardMaterial* mat = materials->get(mm->handle);
          if (mat == nullptr || meshes->get(items->at(i).handle) == nullptr) continue;
          if (const Aabb* box = main.get<Aabb>(e); box != nullptr && !main.has<NoFrustumCulling>(e) &&
                                                    !frustum.intersects_obb(*box, g->matrix)) {
            continue;
          }
          DrawItem item{items->at(i).handle.id, g->matrix, material_params(*mat)};
          if (mat->alpha_mode == AlphaMode::Blend) {
            const Vec3 c = Vec3(g->matrix * glm::vec4(main.get<Aabb>(e) ? main.get<Aabb>(e)->center : Vec3(0), 1.0f));
            const float depth = (view.view_from_world * glm::vec4(c, 1.0f)).z;
            blended.emplace_back(depth, item);
          } else {
            view.opaque.push_back(item);
          }
        }
      }
      // Farthest first: view-space z is more negative farther away.
      std::stable_sort(blended.begin(), blended.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto& b : blended) view.transparent.push_back(b.second);
      if (gizmos != nullptr) view.lines = gizmos->lines;
      extract_ui(main, camera_entity, view);
      frame.views.push_back(std::move(view));
    }
  }
  std::stable_sort(frame.views.begin(), frame.views.end(),
                   [](const ExtractedView& a, const ExtractedView& b) { return a.order < b.order; });

  if (auto* gui = main.get_resource<PendingGuiDrawLists>()) {
    frame.gui = std::move(gui->lists);
    gui->lists.clear();
  }
  if (auto* pending = main.get_resource<PendingReadbacks>()) {
    for (auto& request : pending->requests) {
      std::shared_ptr<ReadbackSlot> slot = request.second;
      frame.readbacks.push_back(
          ReadbackRequest{request.first, [slot](std::optional<ReadbackImage> img) { slot->fill(std::move(img)); }});
    }
    pending->requests.clear();
  }
  main.init_resource<RenderPipelinesReady>().value = backend.pipelines_ready();
  main.init_resource<FramesDrawn>() = render.resource<FramesDrawn>();
  auto& redraw = main.init_resource<RedrawRequest>();
  render.insert_resource(ExtractedFrame{std::move(frame), std::exchange(redraw.requested, false),
                                        main.init_resource<DisplayRefresh>().period});
}

void write_assets(World& render) {
  auto& writes = render.init_resource<PendingAssetWrites>();
  RenderBackend& backend = *render.resource<RenderDevice>().backend;
  for (const auto& [id, mesh] : writes.meshes) backend.write_mesh(id, mesh);
  for (AssetId id : writes.removed_meshes) backend.remove_mesh(id);
  for (const auto& [id, image] : writes.images) backend.write_image(id, image);
  for (AssetId id : writes.removed_images) backend.remove_image(id);
  writes = PendingAssetWrites{};
}

/// Leaves out the items whose texture cannot be sampled yet.
void drop_unready_items(RenderFrame& frame, const RenderBackend& backend) {
  auto unready = [&](const DrawItem& item) {
    return item.material.base_color_texture && !backend.image_ready(*item.material.base_color_texture);
  };
  for (ExtractedView& view : frame.views) {
    std::erase_if(view.opaque, unready);
    std::erase_if(view.transparent, unready);
  }
}

void render_frame(World& render) {
  auto* extracted = render.get_resource<ExtractedFrame>();
  if (extracted == nullptr) return;
  RenderFrame& frame = extracted->frame;
  TrackedBackend& backend = *render.resource<TrackedDevice>().backend;
  drop_unready_items(frame, backend);
  auto& shown = render.init_resource<ShownFrame>();
  const bool assets_changed = backend.take_changes();
  if (!assets_changed && !extracted->redraw && frame.readbacks.empty() && shown.frame &&
      frame_change::same_picture(*shown.frame, frame)) {
    render.remove_resource<ExtractedFrame>();
    return;
  }
  const Duration period = extracted->refresh_period;
  if (!frame.windows.empty() && period > Duration::zero() && !backend.display_paced() && shown.drawn_at) {
    std::this_thread::sleep_until(*shown.drawn_at + period);
  }
  shown.drawn_at = std::chrono::steady_clock::now();
  backend.render(frame);
  const std::uint64_t count = ++render.resource<FramesDrawn>().count;
  KX_DEBUG(kLog, "frame {} drawn", count);
  frame.readbacks.clear();
  shown.frame = std::move(frame);
  render.remove_resource<ExtractedFrame>();
  // Whatever changed may go on changing: the app's loop comes back soon.
  render.resource<Waker>().wake();
}

}  // namespace

std::shared_ptr<ReadbackSlot> request_readback(World& world, TargetId target) {
  auto slot = std::make_shared<ReadbackSlot>();
  world.init_resource<PendingReadbacks>().requests.emplace_back(target, slot);
  return slot;
}

RenderBackendKind choose_backend(std::optional<RenderBackendKind> requested) {
  if (requested) return *requested;
  if (const char* env = std::getenv("KX_RENDER_BACKEND")) {
    const std::string_view v(env);
    if (v == "vulkan") return RenderBackendKind::Vulkan;
    if (v != "opengl" && !v.empty()) KX_WARN(kLog, "unknown KX_RENDER_BACKEND '{}'; using OpenGL", v);
  }
  return RenderBackendKind::OpenGl;
}

void RenderPlugin::build(App& app) const {
  const RenderBackendKind kind = choose_backend(backend);
  auto created = create_render_backend(kind);
  if (!created) kx::fatal(fmt::format("the render back end cannot start: {}", created.error()));
  auto device = std::make_shared<TrackedBackend>(std::move(*created));
  KX_INFO(kLog, "render back end: {}", device->name());
  app.init_resource<Assets<Mesh>>()
      .init_resource<Assets<Image>>()
      .init_resource<Assets<StandardMaterial>>()
      .init_resource<ClearColor>()
      .init_resource<PendingReadbacks>()
      .init_resource<PendingGuiDrawLists>()
      .init_resource<GizmoBuffer>()
      .init_resource<GizmoConfigStore>()
      .init_resource<RenderPipelinesReady>()
      .init_resource<RedrawRequest>()
      .init_resource<DisplayRefresh>()
      .init_resource<FramesDrawn>()
      .insert_resource(RenderSurfaceRequirements{device->surface_requirements()});
  SubApp& render = app.insert_sub_app<RenderApp>();
  render.world().insert_resource(RenderDevice{device});
  render.world().insert_resource(TrackedDevice{device});
  render.world().init_resource<FramesDrawn>();
  render.world().insert_resource(app.waker());
  render.add_systems(RenderSchedule::Extract, extract);
  render.add_systems(RenderSchedule::Prepare, write_assets);
  render.add_systems(RenderSchedule::Render, render_frame);
}

}  // namespace kx::engine
