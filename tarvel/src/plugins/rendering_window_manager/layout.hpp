#pragma once
// The layout arithmetic of the screens, free of the engine's world: screen
// sizes, fixed grids, saved-setup matching, the zoom-out target, the fit to
// the viewport, the re-layout for a new field of view and the desktop
// positions of the display sync. The observers feed these from their
// queries and apply the results.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/describe.hpp"
#include "common_qor/display_setup.hpp"
#include "common_qor/rendering_window.hpp"
#include "engine/transform.hpp"

namespace kx::tarvel::rendering_window_manager {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kFloatEpsilon = 1.1920929e-7f;
/// A screen's longer side is this times the field-of-view angle in degrees.
inline constexpr float kScreenSizeFactor = 0.13333334f;
/// Half a turn about X (x, y, z, w): the screen mesh's front face then faces
/// +Z and its image is upright.
inline constexpr float kHalfTurnW = -4.371139e-8f;
engine::Quat screen_rotation();

/// Float to u32 the saturating way: NaN and negatives give 0.
std::uint32_t saturate_u32(float v);

struct ScreenSize {
  float width = 0;
  float height = 0;
  bool operator==(const ScreenSize&) const = default;
};

/// World size of a screen for a window of `width` x `height` pixels: the
/// longer side is 0.13333334 x `angle`. A window without pixels gets 0 x 0.
ScreenSize screen_world_size(std::uint32_t width, std::uint32_t height, float angle);

/// Whether a new size differs from the stored one enough to rebuild the
/// mesh (by the float epsilon or more in either side).
bool size_changed(ScreenSize stored, ScreenSize fresh);

// ---- Fixed grid -------------------------------------------------------------

struct GridConstants {
  float horizontal_gap;
  float vertical_gap;
  bool curved_arrangement;  // allowed at all
};
GridConstants grid_constants(bool use_native_3dof);

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// One grid item's place; with native 3DoF also its `NativeViewportBaseline`
/// (`size`, `translation` as its position).
struct GridPlacement {
  engine::Vec3 translation{0.0f};
  engine::Quat rotation = screen_rotation();
  ScreenSize size;
};

/// Places `items` in rows of `columns` (at most as many as items; zero or
/// negative columns put every item in one row). Rows go down, columns right;
/// without native 3DoF a grid of more than two columns or rows is bent
/// around the viewer.
std::vector<GridPlacement> grid_positions(std::span<const PixelSize> items, std::int32_t columns, float angle,
                                          bool use_native_3dof);

/// Rows and columns of the reset for `n` screens: `fixed_row_column` when
/// set, else the nearest square from the table (2 -> 1 x 2, 3 and 4 ->
/// 2 x 2, 5 and 6 -> 2 x 3, 7 to 9 -> 3 x 3; beyond: ceil(sqrt n) rows).
std::pair<std::int32_t, std::int32_t> reset_grid_size(std::size_t n,
                                                      std::optional<std::pair<std::int32_t, std::int32_t>> fixed);

// ---- Saved setups -------------------------------------------------------------

struct SetupMatch {
  std::size_t state;  // index into the states
  common_qor::RenderingWindow window;
};

/// Gives each saved state, in order, the first available window of its
/// pixel size, else the last available one; each window serves one state.
/// States left when no window is available are skipped.
std::vector<SetupMatch> match_saved_setup(std::span<const common_qor::ArDisplaySetupState> states,
                                          std::vector<common_qor::RenderingWindow> available);

// ---- Zoom-out -------------------------------------------------------------------

/// Where the zoom-out puts the camera: 8 units behind the screens' mean
/// position. None without screens (the camera stays).
std::optional<engine::Vec3> zoom_out_target(std::span<const engine::Vec3> screen_translations);

// ---- Fit to viewport --------------------------------------------------------------

/// A screen's size and place in the grid before any fit.
struct NativeViewportBaseline {
  ScreenSize size;
  engine::Vec3 position{0.0f};
};

inline constexpr engine::Vec3 kFitCameraTranslation{0.0f, 0.0f, 5.0f};

struct ViewportFit {
  float aspect = 0;
  float box_width = 0, box_height = 0;
  float visible_width = 0, visible_height = 0;  // half extents at distance 10
  float scale = 0;
  /// Per baseline, in order: the new translation (z 0) and size.
  std::vector<NativeViewportBaseline> screens;
};

/// Scales and centres the group so that its box covers 98 % of the view of
/// a camera at `kFitCameraTranslation` with `fov` degrees vertically in a
/// window of `window_width` x `window_height`. None without screens.
std::optional<ViewportFit> fit_displays_to_viewport(std::span<const NativeViewportBaseline> screens, float fov,
                                                    std::uint32_t window_width, std::uint32_t window_height);

/// "Fixed display viewport fit: window=WxH, aspect=…, bbox=…, visible=…,
/// scale=…".
std::string viewport_fit_line(const ViewportFit& fit, std::uint32_t window_width, std::uint32_t window_height);

// ---- Field-of-view re-layout ---------------------------------------------------------

struct FovScreen {
  engine::Vec3 translation{0.0f};
  PixelSize pixels;
};

struct FovPlacement {
  engine::Vec3 translation{0.0f};
  ScreenSize size;
};

/// New sizes for angle `new_fov` and positions that keep the screens'
/// arrangement in rows (y within 0.15 of a row's first screen), each row
/// packed from its leftmost screen with the grid gaps and each row below
/// the one above. Without native 3DoF z scales by new / old. Results are in
/// the order of `screens`.
std::vector<FovPlacement> fov_relayout(std::span<const FovScreen> screens, float old_fov, float new_fov,
                                       bool use_native_3dof);

// ---- Display sync -------------------------------------------------------------------------

/// A screen that shows a monitor: the monitor's id and the screen's x, y.
struct SyncEntry {
  std::uint32_t id = 0;
  float x = 0;
  float y = 0;
  bool operator==(const SyncEntry&) const = default;
};
KX_RECORD(SyncEntry, KX_FIELD(id), KX_FIELD(x), KX_FIELD(y))

/// A monitor's requested desktop position, keyed as the monitor handler
/// keys them (name and id).
struct DisplayPosition {
  std::uint32_t id = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const DisplayPosition&) const = default;
};

struct DisplaySyncPlan {
  /// The lines to print, in order, up to the requested positions.
  std::vector<std::string> lines;
  /// Rows top to bottom, each left to right; empty when there were not
  /// enough entries.
  std::vector<std::vector<SyncEntry>> rows;
  /// Unsynced monitors at their place first, then the rows' monitors.
  std::vector<DisplayPosition> positions;
};

/// Desktop positions that follow the screens' arrangement: rows (y within
/// 0.1) top to bottom become monitors stacked upwards from y = 0, right of
/// every monitor that no screen shows; x follows the first row's widths.
/// Screens whose id is not a monitor are reported and left out; with at
/// most one entry nothing moves.
DisplaySyncPlan plan_display_sync(std::span<const SyncEntry> screens,
                                  std::span<const common_qor::RenderingWindow> monitors);

/// The monitor that holds the centre of a desktop rectangle (a window);
/// none when no monitor does.
std::optional<common_qor::RenderingWindow> monitor_under(std::span<const common_qor::RenderingWindow> monitors,
                                                         std::int32_t x, std::int32_t y, std::uint32_t width,
                                                         std::uint32_t height);

}  // namespace kx::tarvel::rendering_window_manager
