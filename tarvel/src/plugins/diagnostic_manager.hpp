#pragma once
// The diagnostics overlay: small floating tables of live measurements
// (frames per second, frame time, CPU and memory use, entity count) in the
// top-right corner of the renderer window, each with a header that folds
// the table on a quick click and moves it when dragged.
//
// Each overlay is an entity tree under the one `DiagnosticsPlane`: the root
// carries the `DiagnosticsOverlayRecord` and its placement, the header child
// the title, the body child the rows (rebuilt once a second). The plane's
// children are drawn in order, so the last one is on top. The tree is drawn
// as ImGui windows by `draw_diagnostics_overlays`, which turns the pointer's
// presses, drags and clicks on a window into pointer events that travel
// from the header or body up to the root.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/entity.hpp"
#include "engine/system.hpp"
#include "engine/query.hpp"
#include "data/app_settings.hpp"
#include "persistent/persistent.hpp"
#include "plugins/diagnostics.hpp"

namespace tarvel::plugins::diagnostic_manager {

/// Which value of a diagnostic a row shows.
enum class DiagnosticStatistic { Latest, Average, Smoothed };

struct DiagnosticItem {
  std::string path;
  std::size_t decimals = 1;
  DiagnosticStatistic statistic = DiagnosticStatistic::Smoothed;
};

/// An overlay's title and rows (component of the overlay's root).
struct DiagnosticsOverlayRecord {
  std::string title;
  std::vector<DiagnosticItem> items;

  /// "Diagnostics" with fps, frame_time, process/cpu_usage,
  /// process/mem_usage, system/cpu_usage and system/mem_usage, each smoothed
  /// with one decimal, and entity_count, the latest count as a whole number.
  static DiagnosticsOverlayRecord standard();
};

/// The node that holds every overlay, over the whole window and above all
/// other UI (marker component).
struct DiagnosticsPlane {};
/// The header node of one overlay (marker component).
struct DiagnosticsOverlayHeader {};
/// The body node of one overlay (marker component).
struct DiagnosticsOverlayContents {};

/// A length of a node's placement.
struct Val {
  enum class Unit { Auto, Px, Percent };
  Unit unit = Unit::Auto;
  float value = 0;
  static Val px(float v) { return {Unit::Px, v}; }
  static Val percent(float v) { return {Unit::Percent, v}; }
  bool operator==(const Val&) const = default;
};

/// How a node lays out its children; `None` hides the node.
enum class Display { Flex, Grid, None };

/// Placement and layout of an overlay node (component). A root is placed
/// by its `top` and `right` offsets from the plane's top-right corner.
struct OverlayNode {
  Val top;
  Val right;
  Display display = Display::Flex;
};

/// A text of the overlay's style (component of the header).
struct OverlayTitle {
  std::string text;
};

/// One row of a body: the item's path and its value text.
struct DiagnosticsRow {
  std::string path;
  std::string value;
  bool operator==(const DiagnosticsRow&) const = default;
};
/// The rows of a body in grid order (component of the body).
struct DiagnosticsRows {
  std::vector<DiagnosticsRow> rows;
};

/// Font size and colours of the overlay's texts (a resource).
struct DiagnosticsOverlayStyle {
  float font_scale = 0.875f;
  std::array<float, 4> text_color{0.9f, 0.9f, 0.9f, 1.0f};
  std::array<float, 4> header_background{0.1f, 0.1f, 0.15f, 0.85f};
  float body_background_alpha = 0.6f;
};

// ---- pointer events ----

/// Whether a pointer event still travels up the tree.
struct Propagation {
  bool stopped = false;
};

/// A pointer event aimed at an entity. `dispatch_pointer` delivers it to the
/// entity, then to its parent and so on until an observer stops it.
template <class K>
struct Pointer {
  K event;
  kx::engine::Entity original_target;
  std::shared_ptr<Propagation> propagation = std::make_shared<Propagation>();
  void stop_propagation() const { propagation->stopped = true; }
};
/// The primary button went down over the entity.
struct Press {};
/// The pointer moved while the button went down over the entity is held.
struct Drag {
  float dx = 0;
  float dy = 0;
};
/// The button was released over the entity it went down on, after being
/// held for `duration`.
struct Click {
  std::chrono::nanoseconds duration{0};
};

template <class K>
void dispatch_pointer(kx::engine::World& world, kx::engine::Entity target, K event) {
  Pointer<K> p{std::move(event), target};
  for (kx::engine::Entity at = target; world.is_alive(at);) {
    world.trigger_targets(p, at);
    if (p.propagation->stopped) return;
    const auto* parent = world.get<kx::engine::Parent>(at);
    if (parent == nullptr) return;
    at = parent->entity;
  }
}

/// A click held longer than this is the end of a drag, not a click.
inline constexpr std::chrono::milliseconds kFoldClickLimit{250};
/// Where a new overlay is placed.
inline constexpr float kOverlayMargin = 32.0f;

// ---- systems and observers ----

void build_diagnostics_overlay_plane(kx::engine::Commands commands);
/// Spawns the standard overlay when `show_system_info` is on.
void startup(kx::engine::Option<kx::engine::Res<kx::persistent::Persistent<kx::tarvel::data::AppSettings>>> settings,
             kx::engine::Commands commands);
/// Rebuilds the rows of every overlay from the store.
void rebuild_diagnostics_list(
    kx::engine::Query<kx::engine::Entity, const kx::engine::Parent, kx::engine::With<DiagnosticsOverlayContents>>
        bodies,
    kx::engine::Query<const DiagnosticsOverlayRecord> records, kx::engine::Res<DiagnosticsStore> store,
    kx::engine::Commands commands);
void build_diagnostics_overlay_ui(kx::engine::On<kx::engine::OnAdd<DiagnosticsOverlayRecord>> added,
                                  kx::engine::Query<kx::engine::Entity, kx::engine::With<DiagnosticsPlane>> planes,
                                  kx::engine::Query<const DiagnosticsOverlayRecord> records,
                                  kx::engine::Commands commands);
void drag_diagnostics_overlay_by_header(
    kx::engine::On<Pointer<Drag>> drag,
    kx::engine::Query<const kx::engine::Parent, kx::engine::With<DiagnosticsOverlayHeader>> headers,
    kx::engine::Query<OverlayNode> nodes);
void collapse_diagnostics_overlay_on_header_click(
    kx::engine::On<Pointer<Click>> click,
    kx::engine::Query<const kx::engine::Parent, kx::engine::With<DiagnosticsOverlayHeader>> headers,
    kx::engine::Query<const kx::engine::Children> children,
    kx::engine::Query<OverlayNode, kx::engine::With<DiagnosticsOverlayContents>> bodies);
void bring_diagnostics_overlay_to_front(
    kx::engine::On<Pointer<Press>> press,
    kx::engine::Query<kx::engine::Entity, kx::engine::With<DiagnosticsOverlayRecord>> roots,
    kx::engine::Query<kx::engine::Entity, kx::engine::With<DiagnosticsPlane>> planes, kx::engine::Commands commands);

/// The text of one row's value: "Missing", the value with `decimals`
/// places, or "No sample"; the diagnostic's suffix follows directly.
std::string diagnostic_value_text(const DiagnosticsStore& store, const DiagnosticItem& item);

/// Draws every overlay as an ImGui window (nothing outside an ImGui frame)
/// and dispatches the pointer events of their headers and bodies.
void draw_diagnostics_overlays(kx::engine::World& world);

struct DiagnosticManagerPlugin {
  /// The schedule that runs between the GUI pass's begin and end of an
  /// ImGui frame, for the drawing system.
  kx::engine::Schedule gui_schedule = kx::engine::Schedule::Update;
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins::diagnostic_manager
