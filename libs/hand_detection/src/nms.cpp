#include "hand_detection/nms.hpp"

#include <algorithm>
#include <numeric>

namespace kx::hand_detection {

std::vector<FusedBox> non_max_suppression(std::span<const Box> boxes, std::span<const double> scores, double threshold,
                                          std::uint64_t max_output) {
  std::vector<FusedBox> out;
  const std::size_t n = std::min(boxes.size(), scores.size());
  if (n == 0 || max_output == 0) return out;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  auto area = [](const Box& b) { return std::max(b.x_max - b.x_min, 0.0) * std::max(b.y_max - b.y_min, 0.0); };
  std::vector<bool> taken(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (taken[i]) continue;
    const Box& b = boxes[order[i]];
    const double sb = scores[order[i]];
    double x0 = b.x_min * sb, y0 = b.y_min * sb, x1 = b.x_max * sb, y1 = b.y_max * sb, total = sb;
    for (std::size_t j = i + 1; j < n; ++j) {
      if (taken[j]) continue;
      const Box& l = boxes[order[j]];
      const double iw = std::max(std::min(b.x_max, l.x_max) - std::max(b.x_min, l.x_min), 0.0);
      const double ih = std::max(std::min(b.y_max, l.y_max) - std::max(b.y_min, l.y_min), 0.0);
      const double inter = iw * ih;
      const double overlap = inter / (area(b) + area(l) - inter + 1e-7);
      if (overlap > threshold) {
        taken[j] = true;
        const double sl = scores[order[j]];
        x0 += l.x_min * sl;
        y0 += l.y_min * sl;
        x1 += l.x_max * sl;
        y1 += l.y_max * sl;
        total += sl;
      }
    }
    out.push_back({x0 / total, y0 / total, x1 / total, y1 / total, order[i], sb});
    if (out.size() >= max_output) break;
  }
  return out;
}

}  // namespace kx::hand_detection
