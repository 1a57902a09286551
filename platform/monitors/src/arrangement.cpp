#include <algorithm>

#include "platform_monitors/display_config.hpp"

namespace kx::platform {

std::vector<std::pair<std::int64_t, std::int64_t>> arrange_displays(const std::vector<ArrangedDisplay>& displays,
                                                                  std::optional<std::string_view> keep) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  if (displays.empty()) return out;
  for (const auto& d : displays) out.push_back(d.requested.value_or(std::pair{d.x, d.y}));
  std::int64_t min_x = out.front().first, min_y = out.front().second;
  for (const auto& [x, y] : out) {
    min_x = std::min(min_x, x);
    min_y = std::min(min_y, y);
  }
  // The smallest offsets that leave nothing at a negative coordinate.
  std::int64_t dx = -min_x, dy = -min_y;
  if (keep) {
    for (std::size_t i = 0; i < displays.size(); ++i) {
      if (displays[i].name != *keep) continue;
      dx = std::max(displays[i].x - out[i].first, -min_x);
      dy = std::max(displays[i].y - out[i].second, -min_y);
      break;
    }
  }
  for (auto& [x, y] : out) {
    x += dx;
    y += dy;
  }
  return out;
}

}  // namespace kx::platform
