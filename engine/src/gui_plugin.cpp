#include "engine/gui.hpp"
#include "engine/gui_wants.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <stb/stb_truetype.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "engine/app.hpp"
#include "engine/picking.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window.hpp"
#include "glfw_library.hpp"

namespace kx::engine {

namespace {

constexpr std::string_view kLog = "engine::gui";
constexpr ImWchar kFirstStandIn = 0xE000;

std::vector<unsigned char> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ImGui's context and what it needs between frames (a resource).
struct GuiState {
  std::shared_ptr<GlfwLibrary> glfw;  // alive until the platform back end is shut down
  ImGuiContext* context = nullptr;
  GLFWwindow* platform_window = nullptr;
  Handle<Image> font_image;
  std::string font_path, symbol_font_path;  // kept: ImGui keeps the paths' font data
  std::vector<unsigned char> symbol_font;

  GuiState() = default;
  GuiState(const GuiState&) = delete;
  GuiState& operator=(const GuiState&) = delete;
  GuiState(GuiState&& o) noexcept { *this = std::move(o); }
  GuiState& operator=(GuiState&& o) noexcept {
    std::swap(glfw, o.glfw);
    std::swap(context, o.context);
    std::swap(platform_window, o.platform_window);
    font_image = o.font_image;
    font_path = std::move(o.font_path);
    symbol_font_path = std::move(o.symbol_font_path);
    symbol_font = std::move(o.symbol_font);
    return *this;
  }
  ~GuiState() {
    if (context == nullptr) return;
    ImGui::SetCurrentContext(context);
    if (platform_window != nullptr) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);
  }
};

// Rasterises the wide symbols from the symbol font into custom glyphs of
// `font`; returns the rectangle ids to fill after the atlas is built.
struct PendingGlyph {
  int rect = -1;
  int glyph = 0;
  float scale = 1.0f;
};

std::vector<PendingGlyph> add_wide_symbols(ImFontAtlas& atlas, ImFont* font, const std::vector<unsigned char>& bytes,
                                           stbtt_fontinfo& info, float size, float ascent) {
  std::vector<PendingGlyph> out;
  if (bytes.empty()) return out;
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset)) return out;
  // Em-based: the symbol font's line height is far taller than its glyphs.
  const float scale = stbtt_ScaleForMappingEmToPixels(&info, size * 0.95f);
  for (std::size_t i = 0; i < std::size(kGuiWideSymbols); ++i) {
    const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(kGuiWideSymbols[i]));
    if (glyph == 0) {
      KX_WARN(kLog, "symbol font lacks U+{:X}", static_cast<std::uint32_t>(kGuiWideSymbols[i]));
      continue;
    }
    int advance = 0, lsb = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphHMetrics(&info, glyph, &advance, &lsb);
    stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
    const int w = std::max(x1 - x0, 1), h = std::max(y1 - y0, 1);
    const int rect = atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(kFirstStandIn + i), w, h,
                                                  std::round(static_cast<float>(advance) * scale),
                                                  ImVec2(static_cast<float>(x0), ascent + static_cast<float>(y0)));
    out.push_back({rect, glyph, scale});
  }
  return out;
}

void build_fonts(GuiState& state, Assets<Image>& images, float size) {
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  ImFontConfig base;
  base.OversampleH = 2;
  ImFont* font = nullptr;
  std::vector<unsigned char> base_bytes = read_file(state.font_path);
  if (!base_bytes.empty()) {
    font = atlas.AddFontFromFileTTF(state.font_path.c_str(), size, &base, atlas.GetGlyphRangesDefault());
  }
  if (font == nullptr) {
    KX_ERROR(kLog, "GUI font cannot be read: {}; using ImGui's built-in font", state.font_path);
    font = atlas.AddFontDefault();
  }
  static const ImWchar symbol_ranges[] = {0x2100, 0x214F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2600, 0x27BF, 0};
  state.symbol_font = read_file(state.symbol_font_path);
  if (!state.symbol_font.empty()) {
    ImFontConfig merge;
    merge.MergeMode = true;
    atlas.AddFontFromFileTTF(state.symbol_font_path.c_str(), size, &merge, symbol_ranges);
  } else {
    KX_WARN(kLog, "symbol font cannot be read: {}", state.symbol_font_path);
  }
  // The base font's ascent as ImGui computes it, for placing custom glyphs.
  float ascent = size * 0.8f;
  stbtt_fontinfo base_info{};
  if (!base_bytes.empty() && stbtt_InitFont(&base_info, base_bytes.data(), stbtt_GetFontOffsetForIndex(base_bytes.data(), 0))) {
    int a = 0, d = 0, g = 0;
    stbtt_GetFontVMetrics(&base_info, &a, &d, &g);
    ascent = std::round(static_cast<float>(a) * stbtt_ScaleForPixelHeight(&base_info, size));
  }
  stbtt_fontinfo symbol_info{};
  const auto pending = add_wide_symbols(atlas, font, state.symbol_font, symbol_info, size, ascent);

  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  for (const PendingGlyph& p : pending) {
    const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(p.rect);
    if (r == nullptr || !r->IsPacked()) continue;
    std::vector<unsigned char> coverage(std::size_t(r->Width) * r->Height);
    stbtt_MakeGlyphBitmap(&symbol_info, coverage.data(), r->Width, r->Height, r->Width, p.scale, p.scale, p.glyph);
    for (int y = 0; y < r->Height; ++y) {
      for (int x = 0; x < r->Width; ++x) {
        unsigned char* px = pixels + (std::size_t(r->Y + y) * width + r->X + x) * 4;
        px[0] = px[1] = px[2] = 255;
        px[3] = coverage[std::size_t(y) * r->Width + x];
      }
    }
  }
  Image img = Image::zeroed(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                            TextureFormat::Rgba8Unorm);
  std::memcpy(img.data.data(), pixels, img.data.size());
  state.font_image = images.add(std::move(img));
  atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(state.font_image.id.to_bits())));
  atlas.ClearTexData();
}

AssetId texture_id(ImTextureID t) {
  const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(t));
  return AssetId{static_cast<std::uint32_t>(bits & 0xFFFFFFFFu), static_cast<std::uint32_t>(bits >> 32)};
}

void begin_gui_frame(World& world) {
  auto* state = world.get_resource<GuiState>();
  if (state == nullptr) return;
  ImGui::SetCurrentContext(state->context);
  ImGuiIO& io = ImGui::GetIO();
  const auto window = primary_window(world);
  const RawWindowHandle* raw = window ? world.get<RawWindowHandle>(*window) : nullptr;
  auto* handle = raw != nullptr ? static_cast<GLFWwindow*>(raw->glfw_window) : nullptr;
  if (handle != nullptr && state->platform_window != handle) {
    if (state->platform_window != nullptr) ImGui_ImplGlfw_Shutdown();
    // Chains to the window back end's callbacks, which stay in place.
    ImGui_ImplGlfw_InitForOther(handle, true);
    state->platform_window = handle;
    world.init_resource<GuiContext>().platform_ready = true;
  } else if (handle == nullptr && state->platform_window != nullptr) {
    // The window closed: its callbacks are gone with it.
    ImGui_ImplGlfw_Shutdown();
    state->platform_window = nullptr;
    world.init_resource<GuiContext>().platform_ready = false;
  }
  if (state->platform_window != nullptr) {
    ImGui_ImplGlfw_NewFrame();
  } else {
    io.DisplaySize = ImVec2(0, 0);
  }
  const float dt = world.init_resource<Time>().delta_secs();
  io.DeltaTime = dt > 0.0f ? dt : 1.0f / 60.0f;
  ImGui::NewFrame();
}

void end_gui_frame(World& world) {
  auto* state = world.get_resource<GuiState>();
  if (state == nullptr) return;
  ImGui::SetCurrentContext(state->context);
  ImGui::Render();
  const GuiWants wants = current_gui_wants();
  world.insert_resource(wants);
  world.init_resource<PickingBlocked>().value = wants.pointer_over_area || wants.using_pointer;

  const auto window = primary_window(world);
  const ImDrawData* data = ImGui::GetDrawData();
  if (!window || data == nullptr || !data->Valid || state->platform_window == nullptr) return;
  GuiDrawList list;
  list.window = *window;
  const ImVec2 scale = data->FramebufferScale;
  const ImVec2 origin = data->DisplayPos;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* cmd = data->CmdLists[n];
    const auto base_vertex = static_cast<std::uint32_t>(list.vertices.size());
    const auto base_index = static_cast<std::uint32_t>(list.indices.size());
    for (const ImDrawVert& v : cmd->VtxBuffer) {
      list.vertices.push_back(GuiVertex{glm::vec2((v.pos.x - origin.x) * scale.x, (v.pos.y - origin.y) * scale.y),
                                        glm::vec2(v.uv.x, v.uv.y), v.col});
    }
    for (ImDrawIdx i : cmd->IdxBuffer) list.indices.push_back(i);
    for (const ImDrawCmd& c : cmd->CmdBuffer) {
      if (c.UserCallback != nullptr) continue;
      const glm::vec4 clip((c.ClipRect.x - origin.x) * scale.x, (c.ClipRect.y - origin.y) * scale.y,
                           (c.ClipRect.z - origin.x) * scale.x, (c.ClipRect.w - origin.y) * scale.y);
      list.commands.push_back(GuiCommand{clip, texture_id(c.TextureId), base_index + c.IdxOffset, c.ElemCount,
                                         base_vertex + c.VtxOffset});
    }
  }
  world.init_resource<PendingGuiDrawLists>().lists.push_back(std::move(list));
}

}  // namespace

std::string gui_text(std::string_view text) {
  const std::string valid = kx::utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if (c >= 0xF0 && i + 3 < valid.size() + 0) {
      const char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(valid[i + 1] & 0x3F) << 12) |
                          (char32_t(valid[i + 2] & 0x3F) << 6) | char32_t(valid[i + 3] & 0x3F);
      bool replaced = false;
      for (std::size_t k = 0; k < std::size(kGuiWideSymbols); ++k) {
        if (kGuiWideSymbols[k] == cp) {
          kx::append_utf8(out, static_cast<char32_t>(kFirstStandIn + k));
          replaced = true;
          break;
        }
      }
      if (!replaced) out.append(valid, i, 4);
      i += 4;
      continue;
    }
    out.push_back(valid[i]);
    ++i;
  }
  return out;
}

void GuiPlugin::build(App& app) const {
  GuiState state;
  if (auto glfw = GlfwLibrary::acquire()) state.glfw = std::move(*glfw);
  IMGUI_CHECKVERSION();
  state.context = ImGui::CreateContext();
  ImGui::SetCurrentContext(state.context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsDark();
  state.font_path = font_path;
  state.symbol_font_path = symbol_font_path;
  build_fonts(state, app.world().init_resource<Assets<Image>>(), font_size);
  app.insert_resource(std::move(state));
  app.init_resource<GuiWants>().init_resource<GuiContext>().init_resource<PickingBlocked>().init_resource<PendingGuiDrawLists>();
  app.add_systems(Schedule::GuiPass, begin_gui_frame);
  app.add_systems(Schedule::Last, end_gui_frame);
}

}  // namespace kx::engine
