#pragma once
// The pointer on screens: a short click on a screen moves the real pointer
// to the desktop point it shows; a press grabs the screen (while presses
// may grab screens), and the grabbed screen gets a green outline along its
// curvature.
//
// The engine's picking sends press and click events to the mesh under the
// pointer; each screen observes them itself. `AppState::grabbed_entity` is
// the pressed screen and `AppState::show_screens` decides whether presses
// grab screens (display control).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"
#include "engine/gizmos.hpp"
#include "engine/picking.hpp"
#include "engine/system.hpp"
#include "engine/transform.hpp"
#include "plugins/resource_register.hpp"
#include "plugins/workspace_input.hpp"

namespace kx::tarvel::rendering_window_manager {

namespace plugins = ::tarvel::plugins;

/// Longest press that still counts as a click.
inline constexpr std::int64_t kMaxClickMillis = 200;

/// Whole milliseconds of a press.
std::int64_t click_duration_millis(engine::Duration duration);

/// The point of the screen's captured image (pixels from its top-left
/// corner) under viewport point `pointer`, from the first camera whose ray
/// meets the screen's plane inside the screen; none, logged, otherwise.
std::optional<glm::vec2> pointer_pos(engine::World& world, engine::Entity screen, glm::vec2 pointer);

/// The screen hit by a pointer event and the point on it.
std::optional<std::pair<engine::Entity, glm::vec2>> pointer_to_display_uv(engine::World& world, engine::Entity hit,
                                                                          glm::vec2 pointer);

/// A click of at most 200 ms moves the real pointer to the point shown
/// (without clicking there); a longer one only prints "Ignore click,
/// duration too long: N ms".
void pointer_click(engine::On<engine::Pointer<engine::Click>> click, engine::World& world);

/// A press grabs the screen while presses may grab screens.
void pointer_down(engine::On<engine::Pointer<engine::Press>> press, engine::ResMut<plugins::AppState> app_state);

/// The outline of a screen: its top and bottom edges, `columns` + 1 points
/// each, following the screen mesh's curvature, placed by `transform`.
struct ScreenOutline {
  std::vector<engine::Vec3> top;
  std::vector<engine::Vec3> bottom;
};
ScreenOutline screen_outline(const plugins::VideoRendererInfo& info, const engine::Transform& transform);

/// Draws the grabbed screen's outline in green.
void highlight_frame(engine::Res<plugins::AppState> app_state,
                     engine::Query<engine::Entity, engine::Transform, plugins::VideoRendererInfo> screens,
                     engine::Gizmos<> gizmos);

}  // namespace kx::tarvel::rendering_window_manager
