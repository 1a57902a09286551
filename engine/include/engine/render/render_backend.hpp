#pragma once
// The render interface: what the render world hands a GPU back end, and
// what a back end must do with it.
//
// Everything above this interface is back-end neutral: the main world's
// assets and components, the extraction step (engine/src/render/extract.cpp)
// that turns them into a `RenderFrame`, and the asset synchronisation that
// calls `write_*`/`remove_*` when an asset's version changes. A back end
// only implements `RenderBackend` and is created by `create_render_backend`
// (engine/src/render/backends.cpp); nothing in scene code names a back end.
//
// Back ends: OpenGL 4.5 core through libepoxy (default; engine/src/render/gl/:
// gl_backend.cpp, gl_support.* for programs and the upload ring) and
// Vulkan 1.3 through libvulkan (engine/src/render/vulkan/: vk_backend.* the
// life cycle and frame, vk_passes.cpp the recorded passes, vk_pipelines.*,
// vk_swapchain.*, vk_frame.* for frame slots and the upload ring,
// vk_context.* for instance and device). Both feed the shaders through
// engine/src/render/shader_blocks.hpp. `RenderPlugin::backend`, or the
// environment variable KX_RENDER_BACKEND ("opengl" / "vulkan") when the
// plugin leaves it unset, selects one; tests run the same scenes against
// each (KX_VULKAN_VALIDATION=1 adds the Vulkan validation layer).
//
// Resources a back end keeps, keyed by the main world's `AssetId`:
//  - meshes: triangle lists (position, normal, uv; 32-bit indices);
//  - images: sampled textures in the image's `TextureFormat` (colour
//    channels of *Srgb formats are decoded to linear when sampled); images
//    with `usage.render_target` can also be rendered into and read back.
//    `write_image` is called whenever the image changed (every frame for
//    capture and camera frames) and must stream the pixels efficiently:
//    BGRA is stored as it comes and swizzled when sampled (no conversion
//    on upload), and so is BGRX, whose fourth byte the swizzle replaces
//    with an opaque alpha; the OpenGL back end copies through a persistently mapped
//    ring buffer on a GPU and straight from CPU memory on llvmpipe, where
//    textures live in system memory anyway;
//  - windows: surfaces of GLFW windows (`ExtractedWindow::glfw_window`),
//    created on first sight and dropped when a window is no longer listed.
//
// Frame: `render` draws every `ExtractedView` in order (views of one
// target in ascending camera order), then presents each window. Per target:
//  1. an intermediate colour buffer (RGBA16F when any view of the target
//     has `hdr`, sRGB RGBA8 otherwise) and a depth buffer of the target's
//     size; each view clears it (if `clear` is set), then draws opaque
//     items, the infinite grid, blended items (already sorted back to
//     front), gizmo lines and UI quads, in that order, all in linear colour;
//  2. a resolve pass writes it to the target: sRGB-encoded, values clamped
//     to 0..1 (no tone curve), rows top-first (an image target's row 0 is
//     the top row, as CPU-written images are);
//  3. windows: the GUI draw list (`RenderFrame::gui`, ImGui's sRGB-space
//     vertex colours, blended without conversion) is drawn over the
//     resolved image; then the window is presented.
//
// Conventions: matrices are column-major glm; `clip_from_world` is OpenGL
// clip space (y up, z in -1..1): a back end with another clip space
// corrects it itself. Texture coordinate (0, 0) is the top-left texel.
// Colours in the frame are linear except GUI vertex colours.
//
// Shaders: GLSL 450 sources in engine/src/render/shaders/*.glsl, one file
// per stage (mesh, grid, line, ui, gui, resolve), written for both GL and
// Vulkan: explicit `location`s and `binding`s, uniform blocks (std140) for
// per-view and per-draw data, combined image samplers; the back end
// prepends "#version 450" and its defines (VERTEX_INDEX, INSTANCE_INDEX,
// CLIP_NEAR and DEPTH_FROM_NDC for the clip space's depth range).
// CMake embeds them as strings (kx_engine_shaders) and compiles the same
// files to SPIR-V with glslangValidator at build time (kx::engine::spirv).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <tl/expected.hpp>

#include "engine/asset.hpp"
#include "engine/color.hpp"
#include "engine/entity.hpp"
#include "engine/gizmos.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/transform.hpp"

namespace kx::engine {

enum class RenderBackendKind : std::uint8_t { OpenGl, Vulkan };

/// A window surface as a back end needs it.
struct ExtractedWindow {
  Entity entity;
  /// The GLFWwindow* of the window.
  void* glfw_window = nullptr;
  std::uint32_t physical_width = 0;
  std::uint32_t physical_height = 0;
  friend bool operator==(const ExtractedWindow&, const ExtractedWindow&) = default;
};

/// Where a view draws: a window or a render-target image.
struct TargetId {
  enum class Kind : std::uint8_t { Window, Image };
  Kind kind = Kind::Window;
  Entity window;
  AssetId image;
  friend bool operator==(const TargetId&, const TargetId&) = default;
};

/// The material parameters of one draw.
struct MaterialParams {
  Color base_color;
  /// Image asset sampled for the base colour.
  std::optional<AssetId> base_color_texture{};
  bool unlit = false;
  CullMode cull_mode = CullMode::Back;
  AlphaMode alpha_mode = AlphaMode::Opaque;
  float reflectance = 0.5f;
  friend bool operator==(const MaterialParams&, const MaterialParams&) = default;
};

struct DrawItem {
  AssetId mesh;
  Mat4 world_from_local{1.0f};
  MaterialParams material;
  friend bool operator==(const DrawItem&, const DrawItem&) = default;
};

struct DirectionalLightData {
  /// Direction the light travels, world space, unit length.
  Vec3 direction{0.0f, -1.0f, 0.0f};
  /// Linear colour times illuminance.
  Vec3 color{1.0f};
  friend bool operator==(const DirectionalLightData&, const DirectionalLightData&) = default;
};

struct GridParams {
  /// World transform of the grid's plane (its local XZ plane).
  Mat4 world_from_local{1.0f};
  float spacing = 1.0f;
  /// Every n-th line is a major line.
  std::uint32_t major_every = 10;
  float fadeout_distance = 100.0f;
  Color minor_color;
  Color major_color;
  Color x_axis_color;
  Color z_axis_color;
  friend bool operator==(const GridParams&, const GridParams&) = default;
};

/// A screen-space rectangle in physical pixels of the target, optionally
/// textured (UI backgrounds and text glyphs); drawn in list order.
struct UiQuad {
  glm::vec2 min{0.0f};
  glm::vec2 max{0.0f};
  glm::vec2 uv_min{0.0f};
  glm::vec2 uv_max{1.0f};
  Color color{};
  /// Image asset multiplied with the colour; none: plain colour.
  std::optional<AssetId> texture{};
  friend bool operator==(const UiQuad&, const UiQuad&) = default;
};

struct ExtractedView {
  Entity camera;
  int order = 0;
  TargetId target;
  glm::uvec2 target_size{0, 0};
  Mat4 view_from_world{1.0f};
  Mat4 clip_from_view{1.0f};
  Vec3 camera_position{0.0f};
  /// Linear clear colour; empty: keep what earlier views drew.
  std::optional<Color> clear;
  bool hdr = false;
  std::vector<DrawItem> opaque;
  /// Back to front.
  std::vector<DrawItem> transparent;
  std::vector<GizmoLine> lines;
  std::vector<UiQuad> ui;
  std::optional<GridParams> grid;
  Color ambient;
  std::vector<DirectionalLightData> directional_lights;
};

/// A back-end neutral GUI draw list (ImGui's, converted): positions in
/// physical pixels of the window, sRGB-space vertex colours.
struct GuiVertex {
  glm::vec2 position;
  glm::vec2 uv;
  std::uint32_t color;  // R, G, B, A bytes, little-endian
  friend bool operator==(const GuiVertex&, const GuiVertex&) = default;
};
struct GuiCommand {
  /// Clip rectangle (x0, y0, x1, y1), physical pixels.
  glm::vec4 clip;
  /// The image sampled (the GUI font atlas is an image asset too).
  AssetId texture;
  std::uint32_t index_offset = 0;
  std::uint32_t index_count = 0;
  std::uint32_t vertex_offset = 0;
  friend bool operator==(const GuiCommand&, const GuiCommand&) = default;
};
struct GuiDrawList {
  Entity window;
  std::vector<GuiVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<GuiCommand> commands;
  friend bool operator==(const GuiDrawList&, const GuiDrawList&) = default;
};

/// Pixels read back from a target: RGBA8, sRGB-encoded, rows top-first.
struct ReadbackImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  /// The pixel at (x, y) from the top left.
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

/// A request to read a target after this frame's drawing; the back end
/// calls `deliver` with the pixels (or nothing when the target does not
/// exist).
struct ReadbackRequest {
  TargetId target;
  std::function<void(std::optional<ReadbackImage>)> deliver;
};

/// Everything drawn in one frame.
struct RenderFrame {
  std::vector<ExtractedWindow> windows;
  /// Views in drawing order.
  std::vector<ExtractedView> views;
  std::vector<GuiDrawList> gui;
  std::vector<ReadbackRequest> readbacks;
};

/// Window creation needs of a back end (GLFW hints): OpenGL wants a context
/// shared with its device context; Vulkan wants no client API.
struct SurfaceRequirements {
  bool opengl = false;
  /// GLFWwindow* whose context new windows share (OpenGL).
  void* share_context = nullptr;
};

/// Thread: used by one thread at a time: the app's render thread while it
/// runs (extraction, on the app's thread, reads `pipelines_ready` while the
/// render thread is idle), else the app's thread. The OpenGL back end makes
/// its contexts current on the thread that calls it.
class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  virtual std::string_view name() const = 0;
  /// What windows must be created with to be drawable by this back end.
  virtual SurfaceRequirements surface_requirements() const = 0;

  /// Creates or replaces the GPU mesh of `id`. An invalid mesh is logged
  /// and not drawn.
  virtual void write_mesh(AssetId id, const Mesh& mesh) = 0;
  virtual void remove_mesh(AssetId id) = 0;
  /// Creates, resizes or updates the GPU image of `id` from `image` (its
  /// pixels when present; a render target keeps its content otherwise).
  virtual void write_image(AssetId id, const Image& image) = 0;
  /// Like `write_image`, with the pixels read from `pixels` (the image's
  /// byte size; `image.data` is not read): a frame source that keeps its
  /// frames in memory of its own has them uploaded from there, without a
  /// copy. Pixels of another size leave the GPU image's content as it is.
  virtual void write_image_from(AssetId id, const Image& image, std::span<const std::uint8_t> pixels) {
    Image copy = image;
    copy.data.assign(pixels.begin(), pixels.end());
    write_image(id, copy);
  }
  virtual void remove_image(AssetId id) = 0;
  /// Whether an image is ready to be sampled (written with pixels, or a
  /// render target).
  virtual bool image_ready(AssetId id) const = 0;

  /// Draws and presents one frame, then serves its read-backs.
  virtual void render(const RenderFrame& frame) = 0;

  /// True once every pipeline is built (no shader still compiling).
  virtual bool pipelines_ready() const = 0;

  /// True when presenting waits for the display's next refresh (a swap
  /// interval or FIFO presentation that the driver honours). Otherwise the
  /// render world spaces window frames by the display's refresh period
  /// itself (software rasterisers under X do not wait).
  virtual bool display_paced() const = 0;
};

/// Creates the back end of `kind`; an error text when it cannot start
/// (no display, no driver).
tl::expected<std::unique_ptr<RenderBackend>, std::string> create_render_backend(RenderBackendKind kind);

}  // namespace kx::engine
