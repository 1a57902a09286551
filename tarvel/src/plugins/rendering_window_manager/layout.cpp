#include "plugins/rendering_window_manager/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>

#include "base/debug.hpp"

namespace kx::tarvel::rendering_window_manager {

namespace {
constexpr float kRowToleranceFov = 0.15f;
constexpr float kRowToleranceSync = 0.1f;
constexpr float kMaxGridTurn = 1.0471976f;  // pi / 3
constexpr float kZoomOutDistance = 8.0f;
constexpr float kFitViewDistance = 10.0f;
constexpr float kFitMargin = 0.98f;
constexpr float kFitMinExtent = 0.001f;
constexpr float kFitMinScale = 0.01f;
constexpr float kDegreesToRadians = 0.017453292f;

/// Indices of `n` items grouped into rows: an item joins the first row whose
/// first member's y is within `tolerance` of its own.
template <class YOf>
std::vector<std::vector<std::size_t>> group_rows(std::size_t n, float tolerance, YOf y_of) {
  std::vector<std::vector<std::size_t>> rows;
  for (std::size_t i = 0; i < n; ++i) {
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const auto& r) { return std::fabs(y_of(r.front()) - y_of(i)) < tolerance; });
    if (row == rows.end())
      rows.push_back({i});
    else
      row->push_back(i);
  }
  return rows;
}
}  // namespace

engine::Quat screen_rotation() { return engine::quat_from_xyzw(1.0f, 0.0f, 0.0f, kHalfTurnW); }

std::uint32_t saturate_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

ScreenSize screen_world_size(std::uint32_t width, std::uint32_t height, float angle) {
  const std::uint32_t longer = std::max(width, height);
  if (longer == 0) return ScreenSize{};
  const float s = (angle * kScreenSizeFactor) / static_cast<float>(longer);
  return ScreenSize{static_cast<float>(width) * s, static_cast<float>(height) * s};
}

bool size_changed(ScreenSize stored, ScreenSize fresh) {
  return !(std::fabs(fresh.width - stored.width) < kFloatEpsilon) ||
         !(std::fabs(fresh.height - stored.height) < kFloatEpsilon);
}

GridConstants grid_constants(bool use_native_3dof) {
  if (use_native_3dof) return GridConstants{0.02f, 0.01f, false};
  return GridConstants{0.1f, 0.05f, true};
}

std::vector<GridPlacement> grid_positions(std::span<const PixelSize> items, std::int32_t columns, float angle,
                                          bool use_native_3dof) {
  std::vector<GridPlacement> out;
  const std::size_t n = items.size();
  if (n == 0) return out;
  // Zero or negative columns: one row.
  const std::size_t c = columns <= 0 ? n : std::min(n, static_cast<std::size_t>(columns));
  const std::size_t rows = (n + c - 1) / c;
  const GridConstants k = grid_constants(use_native_3dof);
  const bool curved = k.curved_arrangement && (c > 2 || rows > 2);
  const float m = static_cast<float>(c - 1) * 0.5f;

  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = i / c, col = i % c;
    GridPlacement p;
    p.size = screen_world_size(items[i].width, items[i].height, angle);
    float x = static_cast<float>(col) * (k.horizontal_gap + p.size.width);
    float z = 0.0f;
    if (curved) {
      const float fcol = static_cast<float>(col);
      const float d = m > 0.0f ? std::fabs(fcol - m) / m : 0.0f;
      float turn = 0.0f;
      if (c > 2 && fcol != m) turn = (fcol < m ? -1.0f : 1.0f) * d * kMaxGridTurn;
      z = m > 0.0f ? (1.0f - d) * -2.5f : -2.5f;
      if (turn != 0.0f) {
        const float shift = p.size.width * 0.5f * (1.0f - std::cos(turn));
        z += (1.0f - std::cos(turn)) * 0.1f;
        x += turn > 0.0f ? -shift : shift;
        // The half turn about X, then the turn about Y.
        const float ch = std::cos(turn / 2), sh = std::sin(turn / 2);
        p.rotation = engine::quat_from_xyzw(ch, kHalfTurnW * sh, sh, kHalfTurnW * ch);
      }
    }
    const float y = -static_cast<float>(row) * (p.size.height + k.vertical_gap);
    p.translation = engine::Vec3(x, y, z);
    out.push_back(p);
  }
  return out;
}

std::pair<std::int32_t, std::int32_t> reset_grid_size(std::size_t n,
                                                      std::optional<std::pair<std::int32_t, std::int32_t>> fixed) {
  if (fixed) return *fixed;
  if (n == 0) return {0, 0};
  static constexpr std::pair<std::int32_t, std::int32_t> kTable[] = {{1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3},
                                                                      {2, 3}, {3, 3}, {3, 3}, {3, 3}};
  auto to_i32 = [](double v) {
    return v >= 2147483647.0 ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(v);
  };
  const std::int32_t rows = to_i32(std::ceil(std::sqrt(static_cast<double>(n))));
  const std::int32_t cols = to_i32(std::ceil(static_cast<double>(n) / rows));
  const std::int64_t k = static_cast<std::int64_t>(rows) * cols - 1;
  if (k >= 0 && k <= 8) return kTable[k];
  return {rows, cols};
}

std::vector<SetupMatch> match_saved_setup(std::span<const common_qor::ArDisplaySetupState> states,
                                          std::vector<common_qor::RenderingWindow> available) {
  std::vector<SetupMatch> out;
  for (std::size_t i = 0; i < states.size() && !available.empty(); ++i) {
    const auto& wanted = states[i].rendering_window;
    auto it = std::find_if(available.begin(), available.end(), [&](const auto& w) {
      return w.width == wanted.width && w.height == wanted.height;
    });
    if (it == available.end()) it = std::prev(available.end());
    out.push_back(SetupMatch{i, std::move(*it)});
    available.erase(it);
  }
  return out;
}

std::optional<engine::Vec3> zoom_out_target(std::span<const engine::Vec3> screen_translations) {
  if (screen_translations.empty()) return std::nullopt;
  engine::Vec3 sum(0.0f);
  for (const auto& t : screen_translations) sum += t;
  const engine::Vec3 mean = sum / static_cast<float>(screen_translations.size());
  return engine::Vec3(mean.x, mean.y, mean.z + kZoomOutDistance);
}

std::optional<ViewportFit> fit_displays_to_viewport(std::span<const NativeViewportBaseline> screens, float fov,
                                                    std::uint32_t window_width, std::uint32_t window_height) {
  if (screens.empty()) return std::nullopt;
  float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
  float max_x = -std::numeric_limits<float>::infinity(), max_y = max_x;
  for (const auto& s : screens) {
    min_x = std::min(min_x, s.position.x - s.size.width / 2);
    min_y = std::min(min_y, s.position.y - s.size.height / 2);
    max_x = std::max(max_x, s.position.x + s.size.width / 2);
    max_y = std::max(max_y, s.position.y + s.size.height / 2);
  }
  ViewportFit fit;
  fit.box_width = std::max(max_x - min_x, kFitMinExtent);
  fit.box_height = std::max(max_y - min_y, kFitMinExtent);
  const float cx = (min_x + max_x) / 2, cy = (min_y + max_y) / 2;
  fit.aspect = static_cast<float>(window_width) / static_cast<float>(std::max(window_height, 1u));
  const float v = fov * kDegreesToRadians * 0.5f;
  const float h = 2.0f * std::atan(fit.aspect * std::tan(v));
  fit.visible_width = kFitViewDistance * std::tan(h / 2);
  fit.visible_height = kFitViewDistance * std::tan(v);
  const float by_width = fit.visible_width * kFitMargin / fit.box_width;
  const float by_height = fit.visible_height * kFitMargin / fit.box_height;
  float s = by_width;
  if (by_height < by_width) s = by_height;
  fit.scale = s > kFitMinScale ? s : kFitMinScale;  // NaN gives the smallest scale
  for (const auto& screen : screens) {
    fit.screens.push_back(NativeViewportBaseline{
        ScreenSize{screen.size.width * fit.scale, screen.size.height * fit.scale},
        engine::Vec3((screen.position.x - cx) * fit.scale, (screen.position.y - cy) * fit.scale, 0.0f)});
  }
  return fit;
}

std::string viewport_fit_line(const ViewportFit& fit, std::uint32_t window_width, std::uint32_t window_height) {
  return fmt::format("Fixed display viewport fit: window={}x{}, aspect={:.2f}, bbox={:.2f}x{:.2f}, visible={:.2f}x{:.2f}, "
                     "scale={:.3f}",
                     window_width, window_height, fit.aspect, fit.box_width, fit.box_height, fit.visible_width,
                     fit.visible_height, fit.scale);
}

std::vector<FovPlacement> fov_relayout(std::span<const FovScreen> screens, float old_fov, float new_fov,
                                       bool use_native_3dof) {
  const std::size_t n = screens.size();
  std::vector<FovPlacement> out(n);
  if (n == 0) return out;
  const float q = std::fabs(old_fov) > kFloatEpsilon ? new_fov / old_fov : 1.0f;
  const GridConstants k = grid_constants(use_native_3dof);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].translation = screens[i].translation;
    out[i].size = screen_world_size(screens[i].pixels.width, screens[i].pixels.height, new_fov);
  }
  auto y_of = [&](std::size_t i) { return screens[i].translation.y; };
  auto rows = group_rows(n, kRowToleranceFov, y_of);
  // Rows top first by their first member; members left to right.
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return y_of(a.front()) > y_of(b.front()); });

  float previous_y = 0, previous_height = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& joined = rows[r];
    std::vector<std::size_t> by_x = joined;
    std::stable_sort(by_x.begin(), by_x.end(),
                     [&](std::size_t a, std::size_t b) { return screens[a].translation.x < screens[b].translation.x; });
    float height = 0;
    for (std::size_t i : joined) height = std::max(height, out[i].size.height);
    if (r > 0) {
      const float y = previous_y - previous_height / 2 - k.vertical_gap - height / 2;
      for (std::size_t i : joined) out[i].translation.y = y;
    }
    for (std::size_t j = 1; j < by_x.size(); ++j) {
      const FovPlacement& left = out[by_x[j - 1]];
      FovPlacement& p = out[by_x[j]];
      p.translation.x = left.translation.x + left.size.width / 2 + k.horizontal_gap + p.size.width / 2;
      p.translation.y = out[by_x[0]].translation.y;
    }
    if (!use_native_3dof)
      for (std::size_t i : joined) out[i].translation.z = screens[i].translation.z * q;
    previous_y = out[joined.front()].translation.y;
    previous_height = height;
  }
  return out;
}

DisplaySyncPlan plan_display_sync(std::span<const SyncEntry> screens,
                                  std::span<const common_qor::RenderingWindow> monitors) {
  DisplaySyncPlan plan;
  plan.lines.emplace_back("Syncing display positions");
  auto monitor_of = [&](std::uint32_t id) -> const common_qor::RenderingWindow* {
    auto it = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return m.id == id; });
    return it == monitors.end() ? nullptr : &*it;
  };
  std::vector<SyncEntry> entries;
  for (const auto& s : screens) {
    if (monitor_of(s.id))
      entries.push_back(s);
    else
      plan.lines.push_back(fmt::format("Failed to find display for entity: {}", s.id));
  }
  if (entries.size() <= 1) {
    plan.lines.emplace_back("Not enoughZiVivaz positions to sync");
    return plan;
  }
  plan.lines.push_back("ZiVivaz positions: " + kx::debug(entries));

  auto grouped = group_rows(entries.size(), kRowToleranceSync, [&](std::size_t i) { return entries[i].y; });
  for (auto& indices : grouped) {
    std::vector<SyncEntry> row;
    for (std::size_t i : indices) row.push_back(entries[i]);
    std::stable_sort(row.begin(), row.end(), [](const SyncEntry& a, const SyncEntry& b) { return a.x < b.x; });
    plan.rows.push_back(std::move(row));
  }
  std::stable_sort(plan.rows.begin(), plan.rows.end(),
                   [](const auto& a, const auto& b) { return a.front().y > b.front().y; });
  plan.lines.push_back(fmt::format("Grouped into {} rows: {}", plan.rows.size(), kx::debug(plan.rows)));

  std::unordered_set<std::uint32_t> synced;
  for (const auto& e : entries) synced.insert(e.id);
  std::int64_t right = 0;
  for (const auto& m : monitors) {
    if (synced.count(m.id)) continue;
    plan.positions.push_back(DisplayPosition{m.id, m.name, m.x, m.y});
    right = std::max<std::int64_t>(right, static_cast<std::int64_t>(m.x) + m.width);
  }
  std::vector<std::int64_t> columns;
  for (const auto& e : plan.rows.front()) columns.push_back(monitor_of(e.id)->width);

  const std::int64_t n = static_cast<std::int64_t>(plan.rows.size());
  for (std::int64_t i = 1; i <= n; ++i) {
    std::int64_t x = right;
    const auto& row = plan.rows[static_cast<std::size_t>(i - 1)];
    for (std::size_t j = 0; j < row.size(); ++j) {
      const auto* m = monitor_of(row[j].id);
      const std::int64_t y = (i - n) * static_cast<std::int64_t>(m->height);
      DisplayPosition p{m->id, m->name, static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
                        static_cast<std::int32_t>(std::clamp<std::int64_t>(y, INT32_MIN, INT32_MAX))};
      plan.lines.push_back(fmt::format("Syncing display {} from ZiVivaz ({}, {}) to display position ({}, {})",
                                       row[j].id, row[j].x, row[j].y, p.x, p.y));
      plan.positions.push_back(std::move(p));
      if (j < columns.size()) x += columns[j];
    }
  }
  return plan;
}

std::optional<common_qor::RenderingWindow> monitor_under(std::span<const common_qor::RenderingWindow> monitors,
                                                         std::int32_t x, std::int32_t y, std::uint32_t width,
                                                         std::uint32_t height) {
  const std::int64_t cx = std::int64_t{x} + width / 2, cy = std::int64_t{y} + height / 2;
  for (const auto& m : monitors) {
    if (cx >= m.x && cy >= m.y && cx < std::int64_t{m.x} + m.width && cy < std::int64_t{m.y} + m.height) return m;
  }
  return std::nullopt;
}

}  // namespace kx::tarvel::rendering_window_manager
