// The OpenGL 4.5 core back end (libepoxy). Resources live in one device
// context, owned by a hidden GLFW window; window contexts share it. Scene
// drawing happens in the device context into per-target colour buffers;
// each window's context then resolves its buffer, draws the GUI and swaps.
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>

#include "base/log.hpp"
#include "engine/render/render_backend.hpp"
#include "engine_shaders.hpp"
#include "gl_support.hpp"
#include "render/frame_plan.hpp"
#include "glfw_library.hpp"

namespace kx::engine {

std::unique_ptr<RenderBackend> make_gl_backend_or_null(std::string& error);

namespace {

constexpr std::string_view kLog = "engine::render::gl";
// Images up to this size are streamed through the upload ring; 4K BGRA is
// 33 MB, and two frames of it fit.
constexpr std::size_t kUploadRingBytes = 96u << 20;

using namespace gl;

struct GlMesh {
  GLuint vbo = 0, ebo = 0;
  GLsizei count = 0;
  bool indexed = false;
};

struct GlImage {
  GLuint texture = 0;
  GLuint fbo = 0;  // render targets, device context
  std::uint32_t width = 0, height = 0;
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  bool render_target = false;
  bool ready = false;
  bool linear_filter = true;
};

struct GlTarget {
  GLuint color = 0, depth = 0, fbo = 0;
  std::uint32_t width = 0, height = 0;
  bool hdr = false;
};

struct GlWindow {
  GLFWwindow* window = nullptr;
  GLuint empty_vao = 0;
  GLuint gui_vao = 0;
  GLuint gui_vbo = 0, gui_ebo = 0;
};

using frame_plan::target_key;

/// Whether `renderer` (GL_RENDERER) names one of Mesa's software rasterisers.
bool is_software_renderer(std::string_view renderer) {
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast"}) {
    if (renderer.find(name) != std::string_view::npos) return true;
  }
  return false;
}

class GlBackend final : public RenderBackend {
 public:
  static tl::expected<std::unique_ptr<GlBackend>, std::string> create() {
    auto glfw = GlfwLibrary::acquire();
    if (!glfw) return tl::unexpected(glfw.error());
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* device = glfwCreateWindow(1, 1, "kx-render-device", nullptr, nullptr);
    glfwDefaultWindowHints();
    if (device == nullptr) return tl::unexpected(std::string("no OpenGL 4.5 core context"));
    auto backend = std::unique_ptr<GlBackend>(new GlBackend(std::move(*glfw), device));
    if (auto ok = backend->init(); !ok) return tl::unexpected(ok.error());
    return backend;
  }

  ~GlBackend() override {
    make_device_current();
    upload_.reset();
    for (auto& [id, m] : meshes_) destroy_mesh(m);
    for (auto& [id, i] : images_) destroy_image(i);
    for (auto& [key, t] : targets_) destroy_target(t);
    for (GLuint p : {mesh_program_, grid_program_, line_program_, ui_program_, gui_program_, resolve_program_}) {
      glDeleteProgram(p);
    }
    GLuint buffers[] = {view_ubo_, draw_ubo_, aux_ubo_, line_vbo_, ui_vbo_};
    glDeleteBuffers(5, buffers);
    GLuint vaos[] = {mesh_vao_, line_vao_, ui_vao_, empty_vao_};
    glDeleteVertexArrays(4, vaos);
    glDeleteTextures(1, &white_);
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(device_);
  }

  std::string_view name() const override { return "OpenGL"; }
  SurfaceRequirements surface_requirements() const override { return SurfaceRequirements{true, device_}; }
  bool pipelines_ready() const override { return true; }
  bool display_paced() const override { return display_paced_; }

  void write_mesh(AssetId id, const Mesh& mesh) override {
    make_device_current();
    auto& m = meshes_[id];
    if (!mesh.is_valid()) {
      KX_ERROR(kLog, "mesh {}v{} is not a valid triangle list; not drawn", id.index, id.generation);
      destroy_mesh(m);
      meshes_.erase(id);
      return;
    }
    std::vector<float> vertices;
    vertices.reserve(mesh.positions.size() * 8);
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
      const Vec3& p = mesh.positions[i];
      const Vec3 n = mesh.normals.empty() ? Vec3(0, 1, 0) : mesh.normals[i];
      const glm::vec2 uv = mesh.uvs.empty() ? glm::vec2(0) : mesh.uvs[i];
      vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
    }
    if (m.vbo == 0) glCreateBuffers(1, &m.vbo);
    glNamedBufferData(m.vbo, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
    m.indexed = !mesh.indices.empty();
    if (m.indexed) {
      if (m.ebo == 0) glCreateBuffers(1, &m.ebo);
      glNamedBufferData(m.ebo, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
                        mesh.indices.data(), GL_STATIC_DRAW);
      m.count = static_cast<GLsizei>(mesh.indices.size());
    } else {
      m.count = static_cast<GLsizei>(mesh.positions.size());
    }
  }

  void remove_mesh(AssetId id) override {
    make_device_current();
    if (auto it = meshes_.find(id); it != meshes_.end()) {
      destroy_mesh(it->second);
      meshes_.erase(it);
    }
  }

  void write_image(AssetId id, const Image& image) override { write_image_from(id, image, image.pixels()); }

  void write_image_from(AssetId id, const Image& image, std::span<const std::uint8_t> pixels) override {
    make_device_current();
    if (image.width == 0 || image.height == 0 || image.width > max_texture_ || image.height > max_texture_) {
      if (image.width != 0 || image.height != 0) {
        KX_ERROR(kLog, "image of {}x{} exceeds the GPU's limit of {}; not drawn", image.width, image.height,
                 max_texture_);
      }
      remove_image(id);
      return;
    }
    GlImage& g = images_[id];
    const bool srgb = image.format != TextureFormat::Rgba8Unorm;
    const bool recreate = g.texture == 0 || g.width != image.width || g.height != image.height ||
                          g.format != image.format || g.render_target != image.usage.render_target;
    if (recreate) {
      destroy_image(g);
      glCreateTextures(GL_TEXTURE_2D, 1, &g.texture);
      glTextureStorage2D(g.texture, 1, srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, static_cast<GLsizei>(image.width),
                         static_cast<GLsizei>(image.height));
      if (bgr_order(image.format) && !image.usage.render_target) {
        // BGRA bytes are stored as they come (an upload without conversion)
        // and swapped back when sampled; BGRX's fourth byte is read as
        // opaque.
        glTextureParameteri(g.texture, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        glTextureParameteri(g.texture, GL_TEXTURE_SWIZZLE_B, GL_RED);
        if (image.format == TextureFormat::Bgrx8UnormSrgb) glTextureParameteri(g.texture, GL_TEXTURE_SWIZZLE_A, GL_ONE);
      }
      glTextureParameteri(g.texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTextureParameteri(g.texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      g.width = image.width;
      g.height = image.height;
      g.render_target = image.usage.render_target;
      g.ready = g.render_target;
      if (g.render_target) {
        glCreateFramebuffers(1, &g.fbo);
        glNamedFramebufferTexture(g.fbo, GL_COLOR_ATTACHMENT0, g.texture, 0);
      }
      g.format = image.format;
    }
    if (recreate || g.linear_filter != image.linear_filter) {
      const GLint filter = image.linear_filter ? GL_LINEAR : GL_NEAREST;
      glTextureParameteri(g.texture, GL_TEXTURE_MIN_FILTER, filter);
      glTextureParameteri(g.texture, GL_TEXTURE_MAG_FILTER, filter);
      g.linear_filter = image.linear_filter;
    }
    const std::size_t bytes = image.byte_size();
    if (pixels.empty() || pixels.size() != bytes) return;
    const GLenum format = GL_RGBA;  // BGRA too: see the swizzle above
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::optional<std::size_t> offset;
    if (upload_ && use_ring_) offset = upload_->reserve(bytes);
    if (offset) {
      std::memcpy(upload_->data() + *offset, pixels.data(), bytes);
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, upload_->buffer());
      glTextureSubImage2D(g.texture, 0, 0, 0, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                          format, GL_UNSIGNED_BYTE, reinterpret_cast<const void*>(*offset));
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      upload_->fence(*offset, bytes);
    } else {
      glTextureSubImage2D(g.texture, 0, 0, 0, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height),
                          format, GL_UNSIGNED_BYTE, pixels.data());
    }
    g.ready = true;
  }

  void remove_image(AssetId id) override {
    make_device_current();
    if (auto it = images_.find(id); it != images_.end()) {
      destroy_image(it->second);
      images_.erase(it);
    }
  }

  bool image_ready(AssetId id) const override {
    auto it = images_.find(id);
    return it != images_.end() && it->second.ready;
  }

  void render(const RenderFrame& frame) override;

 private:
  GlBackend(std::shared_ptr<GlfwLibrary> glfw, GLFWwindow* device) : glfw_(std::move(glfw)), device_(device) {}

  tl::expected<void, std::string> init() {
    make_device_current();
    enable_debug_output();
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    max_texture_ = static_cast<std::uint32_t>(max_texture);
    GLint align = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    ubo_align_ = static_cast<std::size_t>(std::max(align, 16));
    struct P {
      GLuint* out;
      const char* vs;
      const char* fs;
      const char* name;
    };
    for (const P& p : {P{&mesh_program_, shaders::mesh_vert, shaders::mesh_frag, "mesh"},
                       P{&grid_program_, shaders::fullscreen_vert, shaders::grid_frag, "grid"},
                       P{&line_program_, shaders::line_vert, shaders::color_frag, "line"},
                       P{&ui_program_, shaders::ui_vert, shaders::ui_frag, "ui"},
                       P{&gui_program_, shaders::gui_vert, shaders::ui_frag, "gui"},
                       P{&resolve_program_, shaders::fullscreen_vert, shaders::resolve_frag, "resolve"}}) {
      auto program = link_program(p.vs, p.fs);
      if (!program) return tl::unexpected(fmt::format("{} shaders: {}", p.name, program.error()));
      *p.out = *program;
    }
    GLuint buffers[5];
    glCreateBuffers(5, buffers);
    view_ubo_ = buffers[0];
    draw_ubo_ = buffers[1];
    aux_ubo_ = buffers[2];
    line_vbo_ = buffers[3];
    ui_vbo_ = buffers[4];

    glCreateVertexArrays(1, &mesh_vao_);
    for (GLuint a = 0; a < 3; ++a) glEnableVertexArrayAttrib(mesh_vao_, a);
    glVertexArrayAttribFormat(mesh_vao_, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribFormat(mesh_vao_, 1, 3, GL_FLOAT, GL_FALSE, 12);
    glVertexArrayAttribFormat(mesh_vao_, 2, 2, GL_FLOAT, GL_FALSE, 24);
    for (GLuint a = 0; a < 3; ++a) glVertexArrayAttribBinding(mesh_vao_, a, 0);

    glCreateVertexArrays(1, &line_vao_);
    const GLuint sizes[] = {3, 3, 4, 4, 1};
    const GLuint offsets[] = {0, 12, 24, 40, 56};
    for (GLuint a = 0; a < 5; ++a) {
      glEnableVertexArrayAttrib(line_vao_, a);
      glVertexArrayAttribFormat(line_vao_, a, static_cast<GLint>(sizes[a]), GL_FLOAT, GL_FALSE, offsets[a]);
      glVertexArrayAttribBinding(line_vao_, a, 0);
    }
    glVertexArrayBindingDivisor(line_vao_, 0, 1);
    glVertexArrayVertexBuffer(line_vao_, 0, line_vbo_, 0, sizeof(LineInstance));

    ui_vao_ = make_ui_vao(ui_vbo_, 0);
    glCreateVertexArrays(1, &empty_vao_);

    glCreateTextures(GL_TEXTURE_2D, 1, &white_);
    glTextureStorage2D(white_, 1, GL_RGBA8, 1, 1);
    const std::uint8_t px[4] = {255, 255, 255, 255};
    glTextureSubImage2D(white_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);

    // A software rasteriser keeps textures in system memory: a staging
    // buffer only adds a copy there, so images go straight from the CPU.
    // KX_GL_UPLOAD ("ring" / "direct") overrides the choice.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    use_ring_ = renderer == nullptr || std::string_view(renderer).find("llvmpipe") == std::string_view::npos;
    if (const char* mode = std::getenv("KX_GL_UPLOAD")) use_ring_ = std::string_view(mode) != "direct";
    if (use_ring_) {
      upload_ = std::make_unique<UploadRing>(kUploadRingBytes);
      if (!upload_->usable()) upload_.reset();
    }
    KX_INFO(kLog, "OpenGL renderer: {}; image uploads {}", renderer != nullptr ? renderer : "?",
            upload_ ? "through a mapped ring buffer" : "from client memory");
    // Windows swap with an interval of 1 (see `window_state`), which holds
    // them to the display's refresh where the driver offers swap control; a
    // software rasteriser presents at once whatever it offers.
    const bool swap_control = glfwExtensionSupported("GLX_EXT_swap_control") == GLFW_TRUE ||
                              glfwExtensionSupported("GLX_MESA_swap_control") == GLFW_TRUE ||
                              glfwExtensionSupported("GLX_SGI_swap_control") == GLFW_TRUE;
    display_paced_ = swap_control && !is_software_renderer(renderer != nullptr ? renderer : "");
    return {};
  }

  // A VAO for UI vertices (position, uv, float colour) or, with `ebo`, GUI
  // vertices (byte colour).
  static GLuint make_ui_vao(GLuint vbo, GLuint ebo) {
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    for (GLuint a = 0; a < 3; ++a) {
      glEnableVertexArrayAttrib(vao, a);
      glVertexArrayAttribBinding(vao, a, 0);
    }
    glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 8);
    if (ebo == 0) {
      glVertexArrayAttribFormat(vao, 2, 4, GL_FLOAT, GL_FALSE, 16);
      glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(UiVertex));
    } else {
      glVertexArrayAttribFormat(vao, 2, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16);
      glVertexArrayVertexBuffer(vao, 0, vbo, 0, sizeof(GuiVertex));
      glVertexArrayElementBuffer(vao, ebo);
    }
    return vao;
  }

  void make_device_current() {
    if (glfwGetCurrentContext() != device_) glfwMakeContextCurrent(device_);
  }

  static void destroy_mesh(GlMesh& m) {
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
    m = {};
  }
  static void destroy_image(GlImage& i) {
    if (i.fbo) glDeleteFramebuffers(1, &i.fbo);
    if (i.texture) glDeleteTextures(1, &i.texture);
    i = {};
  }
  static void destroy_target(GlTarget& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.color) glDeleteTextures(1, &t.color);
    if (t.depth) glDeleteTextures(1, &t.depth);
    t = {};
  }

  GlTarget& ensure_target(const TargetId& id, glm::uvec2 size, bool hdr) {
    GlTarget& t = targets_[target_key(id)];
    if (t.fbo != 0 && t.width == size.x && t.height == size.y && t.hdr == hdr) return t;
    destroy_target(t);
    t.width = size.x;
    t.height = size.y;
    t.hdr = hdr;
    glCreateTextures(GL_TEXTURE_2D, 1, &t.color);
    glTextureStorage2D(t.color, 1, hdr ? GL_RGBA16F : GL_SRGB8_ALPHA8, static_cast<GLsizei>(size.x),
                       static_cast<GLsizei>(size.y));
    glTextureParameteri(t.color, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(t.color, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTextureParameteri(t.color, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(t.color, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateTextures(GL_TEXTURE_2D, 1, &t.depth);
    glTextureStorage2D(t.depth, 1, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
    glCreateFramebuffers(1, &t.fbo);
    glNamedFramebufferTexture(t.fbo, GL_COLOR_ATTACHMENT0, t.color, 0);
    glNamedFramebufferTexture(t.fbo, GL_DEPTH_ATTACHMENT, t.depth, 0);
    return t;
  }

  GLuint texture_or_white(const std::optional<AssetId>& id) const {
    if (!id) return white_;
    auto it = images_.find(*id);
    return it != images_.end() && it->second.ready ? it->second.texture : white_;
  }

  void draw_view(const ExtractedView& view);
  void draw_items(const std::vector<DrawItem>& items, bool blended);
  void draw_grid(const ExtractedView& view);
  void draw_lines(const ExtractedView& view);
  void draw_ui(const ExtractedView& view);
  void resolve(GLuint source, std::uint32_t width, std::uint32_t height, bool flip, GLuint vao);
  void draw_gui(GlWindow& w, const GuiDrawList& list, int fb_width, int fb_height);
  GlWindow& window_state(const ExtractedWindow& w);

  std::shared_ptr<GlfwLibrary> glfw_;
  GLFWwindow* device_ = nullptr;
  std::uint32_t max_texture_ = 16384;
  std::size_t ubo_align_ = 256;
  GLuint mesh_program_ = 0, grid_program_ = 0, line_program_ = 0, ui_program_ = 0, gui_program_ = 0,
         resolve_program_ = 0;
  GLuint view_ubo_ = 0, draw_ubo_ = 0, aux_ubo_ = 0, line_vbo_ = 0, ui_vbo_ = 0;
  GLuint mesh_vao_ = 0, line_vao_ = 0, ui_vao_ = 0, empty_vao_ = 0;
  GLuint white_ = 0;
  std::unique_ptr<UploadRing> upload_;
  bool use_ring_ = true;
  bool display_paced_ = false;
  std::unordered_map<AssetId, GlMesh> meshes_;
  std::unordered_map<AssetId, GlImage> images_;
  std::unordered_map<std::uint64_t, GlTarget> targets_;
  std::unordered_map<Entity, GlWindow> windows_;
};

GlWindow& GlBackend::window_state(const ExtractedWindow& w) {
  auto it = windows_.find(w.entity);
  auto* handle = static_cast<GLFWwindow*>(w.glfw_window);
  if (it != windows_.end() && it->second.window == handle) return it->second;
  GlWindow state;
  state.window = handle;
  glfwMakeContextCurrent(handle);
  glfwSwapInterval(1);
  enable_debug_output();
  glCreateVertexArrays(1, &state.empty_vao);
  glCreateBuffers(1, &state.gui_vbo);
  glCreateBuffers(1, &state.gui_ebo);
  state.gui_vao = make_ui_vao(state.gui_vbo, state.gui_ebo);
  make_device_current();
  return windows_[w.entity] = state;
}

void GlBackend::draw_items(const std::vector<DrawItem>& items, bool blended) {
  if (items.empty()) return;
  // One buffer with every draw's block, bound by range.
  const std::size_t stride = (sizeof(DrawBlock) + ubo_align_ - 1) / ubo_align_ * ubo_align_;
  std::vector<std::uint8_t> blocks(stride * items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DrawBlock b = shader_blocks::draw_block(items[i]);
    std::memcpy(blocks.data() + i * stride, &b, sizeof b);
  }
  glNamedBufferData(draw_ubo_, static_cast<GLsizeiptr>(blocks.size()), blocks.data(), GL_STREAM_DRAW);
  glUseProgram(mesh_program_);
  glBindVertexArray(mesh_vao_);
  if (blended) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  } else {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DrawItem& item = items[i];
    auto mesh = meshes_.find(item.mesh);
    if (mesh == meshes_.end()) continue;
    switch (item.material.cull_mode) {
      case CullMode::None:
        glDisable(GL_CULL_FACE);
        break;
      case CullMode::Back:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
      case CullMode::Front:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    }
    glBindBufferRange(GL_UNIFORM_BUFFER, 1, draw_ubo_, static_cast<GLintptr>(i * stride), sizeof(DrawBlock));
    glBindTextureUnit(2, texture_or_white(item.material.base_color_texture));
    glVertexArrayVertexBuffer(mesh_vao_, 0, mesh->second.vbo, 0, 8 * sizeof(float));
    if (mesh->second.indexed) {
      glVertexArrayElementBuffer(mesh_vao_, mesh->second.ebo);
      glDrawElements(GL_TRIANGLES, mesh->second.count, GL_UNSIGNED_INT, nullptr);
    } else {
      glDrawArrays(GL_TRIANGLES, 0, mesh->second.count);
    }
  }
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
}

void GlBackend::draw_grid(const ExtractedView& view) {
  if (!view.grid) return;
  const GridBlock b = shader_blocks::grid_block(view, Mat4(1.0f));
  glNamedBufferData(aux_ubo_, sizeof b, &b, GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, aux_ubo_);
  glUseProgram(grid_program_);
  glBindVertexArray(empty_vao_);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDepthMask(GL_TRUE);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, view_ubo_);
}

void GlBackend::draw_lines(const ExtractedView& view) {
  if (view.lines.empty()) return;
  const auto [tested, on_top] = shader_blocks::line_sets(view);
  glUseProgram(line_program_);
  glBindVertexArray(line_vao_);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  for (const auto* set : {&tested, &on_top}) {
    if (set->empty()) continue;
    if (set == &on_top) glDisable(GL_DEPTH_TEST);
    glNamedBufferData(line_vbo_, static_cast<GLsizeiptr>(set->size() * sizeof(LineInstance)), set->data(),
                      GL_STREAM_DRAW);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(set->size()));
    glEnable(GL_DEPTH_TEST);
  }
  glDepthMask(GL_TRUE);
}

void GlBackend::draw_ui(const ExtractedView& view) {
  if (view.ui.empty()) return;
  const std::vector<UiVertex> vertices = shader_blocks::ui_vertices(view);
  glNamedBufferData(ui_vbo_, static_cast<GLsizeiptr>(vertices.size() * sizeof(UiVertex)), vertices.data(),
                    GL_STREAM_DRAW);
  ScreenBlock screen{glm::vec4(view.target_size.x, view.target_size.y, 0, 0)};
  glNamedBufferData(aux_ubo_, sizeof screen, &screen, GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, aux_ubo_);
  glUseProgram(ui_program_);
  glBindVertexArray(ui_vao_);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // Runs of quads with the same texture in one draw.
  shader_blocks::for_each_ui_run(view, [&](const std::optional<AssetId>& texture, std::size_t begin, std::size_t end) {
    glBindTextureUnit(2, texture_or_white(texture));
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(begin * 6), static_cast<GLsizei>((end - begin) * 6));
  });
  glEnable(GL_DEPTH_TEST);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, view_ubo_);
}

void GlBackend::draw_view(const ExtractedView& view) {
  const ViewBlock vb = shader_blocks::view_block(view, Mat4(1.0f));
  glNamedBufferData(view_ubo_, sizeof vb, &vb, GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, view_ubo_);
  glViewport(0, 0, static_cast<GLsizei>(view.target_size.x), static_cast<GLsizei>(view.target_size.y));
  glDepthMask(GL_TRUE);
  if (view.clear) {
    const float c[4] = {view.clear->r, view.clear->g, view.clear->b, view.clear->a};
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glFrontFace(GL_CCW);
  draw_items(view.opaque, false);
  draw_grid(view);
  draw_items(view.transparent, true);
  draw_lines(view);
  draw_ui(view);
  glDisable(GL_BLEND);
}

void GlBackend::resolve(GLuint source, std::uint32_t width, std::uint32_t height, bool flip, GLuint vao) {
  ResolveBlock rb{glm::ivec4(flip ? 1 : 0, 0, 0, 0)};
  glNamedBufferData(aux_ubo_, sizeof rb, &rb, GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, aux_ubo_);
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glUseProgram(resolve_program_);
  glBindVertexArray(vao);
  glBindTextureUnit(2, source);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

void GlBackend::draw_gui(GlWindow& w, const GuiDrawList& list, int fb_width, int fb_height) {
  if (list.commands.empty()) return;
  glNamedBufferData(w.gui_vbo, static_cast<GLsizeiptr>(list.vertices.size() * sizeof(GuiVertex)),
                    list.vertices.data(), GL_STREAM_DRAW);
  glNamedBufferData(w.gui_ebo, static_cast<GLsizeiptr>(list.indices.size() * sizeof(std::uint32_t)),
                    list.indices.data(), GL_STREAM_DRAW);
  ScreenBlock screen{glm::vec4(fb_width, fb_height, 0, 0)};
  glNamedBufferData(aux_ubo_, sizeof screen, &screen, GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, aux_ubo_);
  glViewport(0, 0, fb_width, fb_height);
  glUseProgram(gui_program_);
  glBindVertexArray(w.gui_vao);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_SCISSOR_TEST);
  for (const GuiCommand& c : list.commands) {
    const float x0 = std::max(c.clip.x, 0.0f), y0 = std::max(c.clip.y, 0.0f);
    const float x1 = std::min(c.clip.z, static_cast<float>(fb_width)), y1 = std::min(c.clip.w, static_cast<float>(fb_height));
    if (x1 <= x0 || y1 <= y0 || c.index_count == 0) continue;
    if (!shader_blocks::gui_command_in_bounds(list, c)) continue;
    glScissor(static_cast<GLint>(x0), static_cast<GLint>(static_cast<float>(fb_height) - y1),
              static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
    auto it = images_.find(c.texture);
    glBindTextureUnit(2, it != images_.end() && it->second.ready ? it->second.texture : white_);
    glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(c.index_count), GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(std::size_t{c.index_offset} * sizeof(std::uint32_t)),
                             static_cast<GLint>(c.vertex_offset));
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
}

void GlBackend::render(const RenderFrame& frame) {
  make_device_current();
  // Forget windows that are gone (their contexts took their objects).
  frame_plan::forget_unlisted_windows(windows_, frame);
  frame_plan::release_unused_targets(targets_, frame, [&](GlTarget& t) { destroy_target(t); });

  // Scene passes, target by target in order of first appearance.
  for (const frame_plan::TargetPass& pass : frame_plan::target_passes(frame)) {
    const TargetId& target = pass.target;
    const bool hdr = pass.hdr;
    glm::uvec2 size = pass.size;
    if (target.kind == TargetId::Kind::Image) {
      auto img = images_.find(target.image);
      if (img == images_.end() || !img->second.render_target) continue;
      size = glm::uvec2(img->second.width, img->second.height);
    }
    GlTarget& t = ensure_target(target, size, hdr);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glEnable(GL_FRAMEBUFFER_SRGB);
    for (const auto& v : frame.views) {
      if (v.target == target) draw_view(v);
    }
    glDisable(GL_FRAMEBUFFER_SRGB);
    if (target.kind == TargetId::Kind::Image) {
      const GlImage& img = images_[target.image];
      glBindFramebuffer(GL_FRAMEBUFFER, img.fbo);
      resolve(t.color, img.width, img.height, true, empty_vao_);
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLsync scene_done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();

  // Windows: resolve, GUI, read-backs, present.
  for (const ExtractedWindow& ew : frame.windows) {
    GlWindow& w = window_state(ew);
    glfwMakeContextCurrent(w.window);
    glWaitSync(scene_done, 0, GL_TIMEOUT_IGNORED);
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(w.window, &fb_w, &fb_h);
    if (fb_w <= 0 || fb_h <= 0) continue;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    auto t = targets_.find(target_key(TargetId{TargetId::Kind::Window, ew.entity, {}}));
    if (t != targets_.end()) {
      resolve(t->second.color, static_cast<std::uint32_t>(fb_w), static_cast<std::uint32_t>(fb_h), false, w.empty_vao);
    } else {
      glDisable(GL_SCISSOR_TEST);
      glViewport(0, 0, fb_w, fb_h);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    for (const auto& list : frame.gui) {
      if (list.window == ew.entity) draw_gui(w, list, fb_w, fb_h);
    }
    for (const auto& r : frame.readbacks) {
      if (r.target.kind != TargetId::Kind::Window || r.target.window != ew.entity || !r.deliver) continue;
      ReadbackImage img{static_cast<std::uint32_t>(fb_w), static_cast<std::uint32_t>(fb_h), {}};
      std::vector<std::uint8_t> rows(std::size_t(fb_w) * fb_h * 4);
      glReadBuffer(GL_BACK);
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
      img.rgba.resize(rows.size());
      const std::size_t stride = std::size_t(fb_w) * 4;
      for (int y = 0; y < fb_h; ++y) {
        std::memcpy(img.rgba.data() + std::size_t(y) * stride, rows.data() + std::size_t(fb_h - 1 - y) * stride, stride);
      }
      r.deliver(std::move(img));
    }
    glfwSwapBuffers(w.window);
  }
  make_device_current();
  glDeleteSync(scene_done);

  for (const auto& r : frame.readbacks) {
    if (!r.deliver) continue;
    if (r.target.kind == TargetId::Kind::Image) {
      auto img = images_.find(r.target.image);
      if (img == images_.end() || !img->second.render_target) {
        r.deliver(std::nullopt);
        continue;
      }
      ReadbackImage out{img->second.width, img->second.height, {}};
      out.rgba.resize(std::size_t(out.width) * out.height * 4);
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glGetTextureImage(img->second.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.rgba.size()),
                        out.rgba.data());
      r.deliver(std::move(out));
    } else if (!std::any_of(frame.windows.begin(), frame.windows.end(),
                            [&](const ExtractedWindow& w) { return w.entity == r.target.window; })) {
      r.deliver(std::nullopt);
    }
  }
}

}  // namespace

std::unique_ptr<RenderBackend> make_gl_backend_or_null(std::string& error) {
  auto backend = GlBackend::create();
  if (!backend) {
    error = backend.error();
    return nullptr;
  }
  return std::move(*backend);
}

}  // namespace kx::engine
