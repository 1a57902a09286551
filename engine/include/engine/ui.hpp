#pragma once
// Screen-space UI nodes: boxes laid out over a camera's target, with
// background colours and text.
//
//   commands.spawn(Node{.width = Val::percent(100), .height = Val::percent(100),
//                       .justify_content = JustifyContent::Center,
//                       .align_items = AlignItems::Center})
//       .with_children([](ChildSpawner& c) { c.spawn(Text{"Loading..."}); });
//
// Layout (`UiPlugin`, PostUpdate): a small flexbox subset (row or column,
// start/centre/end on both axes, gaps, padding), absolute placement by
// left/right/top/bottom, a grid placed by explicit row and column, and
// `Display::None`. Sizes are logical pixels (scaled by the window's scale
// factor) or percentages of the parent. Root nodes lie over the target of
// the camera marked `IsDefaultUiCamera` (or the first camera of the primary
// window). Text is drawn with a TrueType font rasterised by stb_truetype.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/asset.hpp"
#include "engine/color.hpp"
#include "engine/entity.hpp"
#include "engine/image.hpp"

namespace kx::engine {

class App;
class World;

/// A length: automatic, logical pixels, or a percentage of the parent.
struct Val {
  enum class Kind : std::uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0.0f;
  static Val auto_() { return {}; }
  static Val px(float v) { return {Kind::Px, v}; }
  static Val percent(float v) { return {Kind::Percent, v}; }
  bool is_auto() const { return kind == Kind::Auto; }
  friend bool operator==(const Val&, const Val&) = default;
};

enum class Display : std::uint8_t { Flex, Grid, None };
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column };
enum class JustifyContent : std::uint8_t { Start, Center, End };
enum class AlignItems : std::uint8_t { Start, Center, End };

/// A UI box.
struct Node {
  Display display = Display::Flex;
  PositionType position_type = PositionType::Relative;
  Val left{}, right{}, top{}, bottom{};
  Val width{}, height{};
  FlexDirection flex_direction = FlexDirection::Row;
  /// Placement of children along the main axis.
  JustifyContent justify_content = JustifyContent::Start;
  /// Placement of children across the main axis.
  AlignItems align_items = AlignItems::Start;
  /// Inner space on each side, logical pixels.
  float padding = 0.0f;
  /// Space between children (flex) or cells (grid), logical pixels.
  float gap = 0.0f;
  /// Cell of this node in a grid parent (1-based; 0 = next free row).
  std::uint32_t grid_row = 0;
  std::uint32_t grid_column = 1;
};

/// Where layout put a node: top-left corner and size in physical pixels of
/// its target, and the target's camera.
struct ComputedNode {
  glm::vec2 position{0.0f};
  glm::vec2 size{0.0f};
  Entity camera{};
  /// Drawing order among all nodes (higher on top); `kNotLaidOut` for a
  /// node that is not shown (itself or an ancestor `Display::None`).
  std::uint32_t stack_index = 0;
};
inline constexpr std::uint32_t kNotLaidOut = UINT32_MAX;

struct BackgroundColor {
  Color color = Color::none();
};

/// Places a node tree above all others (higher values on top).
struct GlobalZIndex {
  int value = 0;
};

/// A TrueType font's bytes (an asset).
struct Font {
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  /// Reads a font file; empty on failure (logged).
  static std::optional<Font> load(const std::string& path);
};

/// The font of the text nodes that name none (a resource); its handle is
/// invalid when the default font file could not be read.
struct DefaultFont {
  Handle<Font> handle;
};

/// A text node's string (UTF-8; '\n' breaks lines).
struct Text {
  std::string text;
};

struct TextFont {
  /// Invalid: the default font.
  Handle<Font> font{};
  /// Logical pixels.
  float font_size = 20.0f;
};

struct TextColor {
  Color color = Color::white();
};

/// Glyph quads of a laid-out text, relative to the node's top-left corner
/// (kept by `UiPlugin`).
struct ComputedText {
  struct Glyph {
    glm::vec2 min{0.0f};
    glm::vec2 max{0.0f};
    glm::vec2 uv_min{0.0f};
    glm::vec2 uv_max{0.0f};
  };
  std::vector<Glyph> glyphs;
  Handle<Image> atlas;
  glm::vec2 size{0.0f};
};

/// Marks the camera whose target root UI nodes cover.
struct IsDefaultUiCamera {};

/// The default font file (from the fonts-dejavu-core package).
inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct UiPlugin {
  std::string default_font_path = kDefaultFontPath;
  void build(App& app) const;
};

/// Runs UI layout once (what the plugin does every frame).
void layout_ui(World& world);

}  // namespace kx::engine
