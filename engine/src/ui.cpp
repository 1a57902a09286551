#include "engine/ui.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <unordered_map>

#include <stb/stb_truetype.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "engine/app.hpp"
#include "engine/camera.hpp"
#include "engine/window.hpp"

namespace kx::engine {

namespace {

constexpr std::string_view kLog = "engine::ui";
constexpr std::uint32_t kAtlasSize = 1024;
// Texts longer than this are cut: layout must stay bounded.
constexpr std::size_t kMaxTextBytes = 64 * 1024;

// Decodes UTF-8; invalid bytes become U+FFFD.
std::u32string decode_utf8(std::string_view s) {
  const std::string valid = kx::utf8_lossy(s.substr(0, std::min(s.size(), kMaxTextBytes)));
  std::u32string out;
  for (std::size_t i = 0; i < valid.size();) {
    const auto c = static_cast<unsigned char>(valid[i]);
    char32_t cp;
    std::size_t n;
    if (c < 0x80) {
      cp = c, n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F, n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F, n = 3;
    } else {
      cp = c & 0x07, n = 4;
    }
    for (std::size_t k = 1; k < n && i + k < valid.size(); ++k) cp = (cp << 6) | (valid[i + k] & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Glyphs of one font at one pixel size, rasterised on demand into an atlas
// image (white, coverage in alpha).
struct FontAtlas {
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  stbtt_fontinfo info{};
  float scale = 1.0f;
  float ascent = 0.0f;
  float line_height = 0.0f;
  Handle<Image> image;
  struct Glyph {
    glm::vec2 offset{0.0f};  // top-left of the bitmap relative to pen and baseline
    glm::vec2 size{0.0f};
    glm::vec2 uv_min{0.0f}, uv_max{0.0f};
    float advance = 0.0f;
  };
  std::unordered_map<char32_t, Glyph> glyphs;
  // Shelf packer.
  std::uint32_t x = 1, y = 1, shelf_height = 0;
  bool full = false;

  const Glyph& glyph(char32_t cp, Assets<Image>& images) {
    if (auto it = glyphs.find(cp); it != glyphs.end()) return it->second;
    Glyph g;
    const int index = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
    int advance = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&info, index, &advance, &lsb);
    g.advance = static_cast<float>(advance) * scale;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, index, scale, scale, &x0, &y0, &x1, &y1);
    const auto w = static_cast<std::uint32_t>(std::max(0, x1 - x0));
    const auto h = static_cast<std::uint32_t>(std::max(0, y1 - y0));
    if (w > 0 && h > 0 && !full) {
      if (x + w + 1 > kAtlasSize) {
        x = 1;
        y += shelf_height + 1;
        shelf_height = 0;
      }
      if (y + h + 1 > kAtlasSize || w + 2 > kAtlasSize) {
        full = true;
        KX_WARN(kLog, "glyph atlas is full; further glyphs are not drawn");
      } else if (Image* img = images.get_mut(image)) {
        std::vector<unsigned char> bitmap(std::size_t{w} * h);
        stbtt_MakeGlyphBitmap(&info, bitmap.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int>(w),
                              scale, scale, index);
        for (std::uint32_t row = 0; row < h; ++row) {
          for (std::uint32_t col = 0; col < w; ++col) {
            const std::size_t px = (std::size_t{y + row} * kAtlasSize + x + col) * 4;
            img->data[px + 0] = img->data[px + 1] = img->data[px + 2] = 255;
            img->data[px + 3] = bitmap[std::size_t{row} * w + col];
          }
        }
        g.offset = glm::vec2(x0, y0);
        g.size = glm::vec2(w, h);
        g.uv_min = glm::vec2(x, y) / static_cast<float>(kAtlasSize);
        g.uv_max = glm::vec2(x + w, y + h) / static_cast<float>(kAtlasSize);
        x += w + 1;
        shelf_height = std::max(shelf_height, h);
      }
    }
    return glyphs.emplace(cp, g).first->second;
  }
};

// Atlases by font and pixel size (a resource).
struct TextPipeline {
  std::map<std::pair<AssetId, int>, std::unique_ptr<FontAtlas>> atlases;

  FontAtlas* atlas(Handle<Font> font_handle, int pixel_size, Assets<Font>& fonts, Assets<Image>& images) {
    const auto key = std::make_pair(font_handle.id, pixel_size);
    if (auto it = atlases.find(key); it != atlases.end()) return it->second.get();
    const Font* font = fonts.get(font_handle);
    if (font == nullptr || !font->data || font->data->empty()) return nullptr;
    auto a = std::make_unique<FontAtlas>();
    a->data = font->data;
    const int offset = stbtt_GetFontOffsetForIndex(a->data->data(), 0);
    if (offset < 0 || !stbtt_InitFont(&a->info, a->data->data(), offset)) {
      KX_ERROR(kLog, "font cannot be read");
      atlases.emplace(key, nullptr);
      return nullptr;
    }
    a->scale = stbtt_ScaleForPixelHeight(&a->info, static_cast<float>(pixel_size));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&a->info, &ascent, &descent, &gap);
    a->ascent = static_cast<float>(ascent) * a->scale;
    a->line_height = static_cast<float>(ascent - descent + gap) * a->scale;
    Image img = Image::zeroed(kAtlasSize, kAtlasSize, TextureFormat::Rgba8Unorm);
    a->image = images.add(std::move(img));
    return atlases.emplace(key, std::move(a)).first->second.get();
  }
};

ComputedText shape_text(const Text& text, const TextFont& font, float scale_factor, World& world) {
  ComputedText out;
  auto& fonts = world.init_resource<Assets<Font>>();
  auto& images = world.init_resource<Assets<Image>>();
  Handle<Font> handle = font.font;
  if (!handle.is_valid()) {
    if (const auto* d = world.get_resource<DefaultFont>()) handle = d->handle;
  }
  const int pixel_size = std::clamp(static_cast<int>(std::lround(font.font_size * scale_factor)), 1, 512);
  FontAtlas* atlas = world.init_resource<TextPipeline>().atlas(handle, pixel_size, fonts, images);
  if (atlas == nullptr) return out;
  out.atlas = atlas->image;
  float pen_x = 0.0f, baseline = atlas->ascent, width = 0.0f;
  int lines = 1;
  for (char32_t cp : decode_utf8(text.text)) {
    if (cp == U'\n') {
      width = std::max(width, pen_x);
      pen_x = 0.0f;
      baseline += atlas->line_height;
      ++lines;
      continue;
    }
    const FontAtlas::Glyph& g = atlas->glyph(cp, images);
    if (g.size.x > 0.0f) {
      const glm::vec2 min(std::round(pen_x + g.offset.x), std::round(baseline + g.offset.y));
      out.glyphs.push_back({min, min + g.size, g.uv_min, g.uv_max});
    }
    pen_x += g.advance;
  }
  width = std::max(width, pen_x);
  out.size = glm::vec2(std::ceil(width), std::ceil(atlas->line_height * static_cast<float>(lines)));
  return out;
}

// ---- layout ----

float resolve(const Val& v, float parent, float scale, float fallback) {
  switch (v.kind) {
    case Val::Kind::Px:
      return v.value * scale;
    case Val::Kind::Percent:
      return parent * v.value / 100.0f;
    case Val::Kind::Auto:
      break;
  }
  return fallback;
}

struct LayoutContext {
  World& world;
  float scale;
  Entity camera;
  std::uint32_t next_stack = 0;
};

bool is_node(World& w, Entity e) { return w.has<Node>(e) || w.has<Text>(e); }

Node node_of(World& w, Entity e) {
  const Node* n = w.get<Node>(e);
  return n != nullptr ? *n : Node{};
}

std::vector<Entity> node_children(World& w, Entity e) {
  std::vector<Entity> out;
  if (const auto* c = w.get<Children>(e)) {
    for (Entity child : c->entities) {
      if (is_node(w, child) && node_of(w, child).display != Display::None) out.push_back(child);
    }
  }
  return out;
}

// The size a node wants given its parent's size (content size for Auto).
glm::vec2 measure(LayoutContext& ctx, Entity e, glm::vec2 parent) {
  const Node n = node_of(ctx.world, e);
  glm::vec2 content(0.0f);
  if (const Text* t = ctx.world.get<Text>(e)) {
    const TextFont* f = ctx.world.get<TextFont>(e);
    ComputedText shaped = shape_text(*t, f != nullptr ? *f : TextFont{}, ctx.scale, ctx.world);
    content = shaped.size;
    ctx.world.insert(e, std::move(shaped));
  }
  const float pad = n.padding * ctx.scale;
  const float gap = n.gap * ctx.scale;
  const glm::vec2 own(resolve(n.width, parent.x, ctx.scale, -1.0f), resolve(n.height, parent.y, ctx.scale, -1.0f));
  const glm::vec2 inner(own.x >= 0 ? own.x - 2 * pad : parent.x, own.y >= 0 ? own.y - 2 * pad : parent.y);
  const auto children = node_children(ctx.world, e);
  if (n.display == Display::Grid) {
    std::vector<float> cols, rows;
    std::uint32_t next_row = 1;
    for (Entity c : children) {
      if (node_of(ctx.world, c).position_type == PositionType::Absolute) {
        measure(ctx, c, inner);
        continue;
      }
      const Node cn = node_of(ctx.world, c);
      const glm::vec2 s = measure(ctx, c, inner);
      const std::uint32_t row = cn.grid_row != 0 ? cn.grid_row : next_row++;
      const std::uint32_t col = std::max<std::uint32_t>(cn.grid_column, 1);
      if (cols.size() < col) cols.resize(col, 0.0f);
      if (rows.size() < row) rows.resize(row, 0.0f);
      cols[col - 1] = std::max(cols[col - 1], s.x);
      rows[row - 1] = std::max(rows[row - 1], s.y);
    }
    for (float c : cols) content.x += c;
    for (float r : rows) content.y += r;
    if (!cols.empty()) content.x += gap * static_cast<float>(cols.size() - 1);
    if (!rows.empty()) content.y += gap * static_cast<float>(rows.size() - 1);
  } else {
    const bool row = n.flex_direction == FlexDirection::Row;
    std::size_t flow = 0;
    for (Entity c : children) {
      const glm::vec2 s = measure(ctx, c, inner);
      if (node_of(ctx.world, c).position_type == PositionType::Absolute) continue;
      if (row) {
        content.x += s.x;
        content.y = std::max(content.y, s.y);
      } else {
        content.y += s.y;
        content.x = std::max(content.x, s.x);
      }
      ++flow;
    }
    if (flow > 1) (row ? content.x : content.y) += gap * static_cast<float>(flow - 1);
  }
  return glm::vec2(own.x >= 0 ? own.x : content.x + 2 * pad, own.y >= 0 ? own.y : content.y + 2 * pad);
}

float align(float free, int mode) { return mode == 1 ? free * 0.5f : (mode == 2 ? free : 0.0f); }

void place(LayoutContext& ctx, Entity e, glm::vec2 pos, glm::vec2 size);

// Positions an absolute child inside the parent's box.
void place_absolute(LayoutContext& ctx, Entity c, glm::vec2 parent_pos, glm::vec2 parent_size) {
  const Node cn = node_of(ctx.world, c);
  const glm::vec2 s = measure(ctx, c, parent_size);
  glm::vec2 p = parent_pos;
  if (!cn.left.is_auto()) {
    p.x += resolve(cn.left, parent_size.x, ctx.scale, 0.0f);
  } else if (!cn.right.is_auto()) {
    p.x += parent_size.x - s.x - resolve(cn.right, parent_size.x, ctx.scale, 0.0f);
  }
  if (!cn.top.is_auto()) {
    p.y += resolve(cn.top, parent_size.y, ctx.scale, 0.0f);
  } else if (!cn.bottom.is_auto()) {
    p.y += parent_size.y - s.y - resolve(cn.bottom, parent_size.y, ctx.scale, 0.0f);
  }
  place(ctx, c, p, s);
}

void place(LayoutContext& ctx, Entity e, glm::vec2 pos, glm::vec2 size) {
  ComputedNode computed{pos, size, ctx.camera, ctx.next_stack++};
  ctx.world.insert(e, computed);
  const Node n = node_of(ctx.world, e);
  const float pad = n.padding * ctx.scale;
  const float gap = n.gap * ctx.scale;
  const glm::vec2 inner_pos = pos + glm::vec2(pad);
  const glm::vec2 inner = glm::max(size - glm::vec2(2 * pad), glm::vec2(0.0f));
  const auto children = node_children(ctx.world, e);
  if (n.display == Display::Grid) {
    std::vector<float> cols, rows;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
    std::uint32_t next_row = 1;
    for (Entity c : children) {
      const Node cn = node_of(ctx.world, c);
      if (cn.position_type == PositionType::Absolute) {
        cells.emplace_back(0, 0);
        continue;
      }
      const glm::vec2 s = measure(ctx, c, inner);
      const std::uint32_t row = cn.grid_row != 0 ? cn.grid_row : next_row++;
      const std::uint32_t col = std::max<std::uint32_t>(cn.grid_column, 1);
      if (cols.size() < col) cols.resize(col, 0.0f);
      if (rows.size() < row) rows.resize(row, 0.0f);
      cols[col - 1] = std::max(cols[col - 1], s.x);
      rows[row - 1] = std::max(rows[row - 1], s.y);
      cells.emplace_back(row, col);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (cells[i].first == 0) {
        place_absolute(ctx, children[i], pos, size);
        continue;
      }
      glm::vec2 p = inner_pos;
      for (std::uint32_t k = 1; k < cells[i].second; ++k) p.x += cols[k - 1] + gap;
      for (std::uint32_t k = 1; k < cells[i].first; ++k) p.y += rows[k - 1] + gap;
      place(ctx, children[i], p, measure(ctx, children[i], inner));
    }
    return;
  }
  const bool row = n.flex_direction == FlexDirection::Row;
  std::vector<glm::vec2> sizes;
  float total = 0.0f;
  std::size_t flow = 0;
  for (Entity c : children) {
    const glm::vec2 s = measure(ctx, c, inner);
    sizes.push_back(s);
    if (node_of(ctx.world, c).position_type == PositionType::Absolute) continue;
    total += row ? s.x : s.y;
    ++flow;
  }
  if (flow > 1) total += gap * static_cast<float>(flow - 1);
  const float main_free = (row ? inner.x : inner.y) - total;
  float cursor = align(main_free, static_cast<int>(n.justify_content));
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Entity c = children[i];
    if (node_of(ctx.world, c).position_type == PositionType::Absolute) {
      place_absolute(ctx, c, pos, size);
      continue;
    }
    const glm::vec2 s = sizes[i];
    const float cross_free = (row ? inner.y - s.y : inner.x - s.x);
    const float cross = align(cross_free, static_cast<int>(n.align_items));
    const glm::vec2 p = row ? inner_pos + glm::vec2(cursor, cross) : inner_pos + glm::vec2(cross, cursor);
    place(ctx, c, p, s);
    cursor += (row ? s.x : s.y) + gap;
  }
}

// The camera whose target root nodes cover, and that target's scale.
std::optional<std::pair<Entity, float>> ui_camera(World& world, glm::vec2& target_size) {
  auto* cameras = world.storage<Camera>();
  if (cameras == nullptr) return std::nullopt;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < cameras->size(); ++i) {
    if (world.has<IsDefaultUiCamera>(cameras->entity_at(i))) {
      chosen = i;
      break;
    }
  }
  if (!chosen) {
    for (std::size_t i = 0; i < cameras->size(); ++i) {
      if (std::holds_alternative<RenderTarget::PrimaryWindow>(cameras->at(i).target.value) &&
          (!chosen || cameras->at(i).order < cameras->at(*chosen).order)) {
        chosen = i;
      }
    }
  }
  if (!chosen) return std::nullopt;
  const Camera& camera = cameras->at(*chosen);
  if (!camera.computed.target_size) return std::nullopt;
  target_size = glm::vec2(camera.computed.target_size->x, camera.computed.target_size->y);
  float scale = 1.0f;
  std::optional<Entity> window;
  if (const auto* w = std::get_if<RenderTarget::Window>(&camera.target.value)) {
    window = w->entity;
  } else if (std::holds_alternative<RenderTarget::PrimaryWindow>(camera.target.value)) {
    window = primary_window(world);
  }
  if (window) {
    if (const Window* w = world.get<Window>(*window)) scale = w->resolution.scale_factor;
  }
  return std::make_pair(cameras->entity_at(*chosen), scale);
}

}  // namespace

std::optional<Font> Font::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    KX_ERROR(kLog, "font file cannot be opened: {}", path);
    return std::nullopt;
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>());
  if (bytes->empty()) {
    KX_ERROR(kLog, "font file is empty: {}", path);
    return std::nullopt;
  }
  return Font{std::move(bytes)};
}

void layout_ui(World& world) {
  glm::vec2 target_size(0.0f);
  const auto camera = ui_camera(world, target_size);
  std::vector<Entity> roots;
  // Nodes not reached below (hidden by `Display::None`, no camera) are
  // marked as not laid out.
  if (auto* computed = world.storage<ComputedNode>()) {
    for (std::size_t i = 0; i < computed->size(); ++i) computed->at(i).stack_index = kNotLaidOut;
  }
  auto collect = [&](auto* s) {
    if (s == nullptr) return;
    for (std::size_t i = 0; i < s->size(); ++i) {
      const Entity e = s->entity_at(i);
      const Parent* p = world.get<Parent>(e);
      if ((p == nullptr || !is_node(world, p->entity)) && std::find(roots.begin(), roots.end(), e) == roots.end()) {
        roots.push_back(e);
      }
    }
  };
  collect(world.storage<Node>());
  collect(world.storage<Text>());
  if (!camera) return;
  // Higher global z-index later (drawn on top); otherwise spawn order.
  std::stable_sort(roots.begin(), roots.end(), [&](Entity a, Entity b) {
    const auto* za = world.get<GlobalZIndex>(a);
    const auto* zb = world.get<GlobalZIndex>(b);
    return (za ? za->value : 0) < (zb ? zb->value : 0);
  });
  LayoutContext ctx{world, camera->second, camera->first};
  for (Entity root : roots) {
    if (node_of(world, root).display == Display::None) continue;
    const Node n = node_of(world, root);
    if (n.position_type == PositionType::Absolute) {
      place_absolute(ctx, root, glm::vec2(0.0f), target_size);
    } else {
      place(ctx, root, glm::vec2(0.0f), measure(ctx, root, target_size));
    }
  }
}

void UiPlugin::build(App& app) const {
  auto& fonts = app.world().init_resource<Assets<Font>>();
  app.world().init_resource<Assets<Image>>();
  app.world().init_resource<TextPipeline>();
  DefaultFont default_font;
  if (auto font = Font::load(default_font_path)) default_font.handle = fonts.add(std::move(*font));
  app.insert_resource(default_font);
  app.add_systems(Schedule::PostUpdate, layout_ui);
}

}  // namespace kx::engine
