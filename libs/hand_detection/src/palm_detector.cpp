#include "hand_detection/palm_detector.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "hand_detection/nms.hpp"

namespace kx::hand_detection {

double palm_score(float logit) {
  const double v = logit;
  if (v < -80) return 1.8048513878454153e-35;
  return 1.0 / (1.0 + std::exp(-std::min(v, 80.0)));
}

std::vector<PalmCandidate> decode_candidates(std::span<const float> scores, std::span<const float> regressors,
                                             std::span<const Anchor> anchors, std::uint64_t k, double threshold) {
  constexpr double kInv = 1.0 / 192.0;
  std::vector<PalmCandidate> out;
  if (k < 10) return out;  // fewer values per anchor than the decoding reads
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const double score = palm_score(scores[i]);
    if (!(score > threshold)) continue;
    if ((i + 1) * k > regressors.size() || i >= anchors.size()) break;
    const float* r = regressors.data() + i * k;
    const Anchor& a = anchors[i];
    PalmCandidate c;
    c.score = score;
    c.center_x = r[0] * a.w * kInv + a.x_center;
    c.center_y = r[1] * a.h * kInv + a.y_center;
    const double w = r[2] * a.w * kInv, h = r[3] * a.h * kInv;
    c.size = std::isnan(w) ? h : std::isnan(h) ? w : std::max(w, h);
    c.keypoint0_x = r[4] * a.w * kInv + a.x_center;
    c.keypoint0_y = r[5] * a.h * kInv + a.y_center;
    c.keypoint2_x = r[8] * a.w * kInv + a.x_center;
    c.keypoint2_y = r[9] * a.h * kInv + a.y_center;
    out.push_back(c);
  }
  return out;
}

std::vector<HandRegion> candidate_regions(std::span<const PalmCandidate> candidates, std::int32_t width,
                                          std::int32_t height) {
  constexpr double pi = std::numbers::pi;
  const double W = width, H = height, L = std::max(W, H);
  const double pad = static_cast<double>(std::abs(width - height) / 2);
  std::vector<HandRegion> out;
  for (const auto& c : candidates) {
    if (!(c.size > 0)) continue;
    double t = pi / 2 - std::atan2(-(c.keypoint2_y - c.keypoint0_y), c.keypoint2_x - c.keypoint0_x);
    t = t - std::floor((t + pi) / (2 * pi)) * 2 * pi;
    double x = c.center_x + 0.5 * c.size * std::sin(t);
    double y = c.center_y - 0.5 * c.size * std::cos(t);
    if (height > width) {
      x = (x * L - pad) / W;
    } else {
      y = (y * L - pad) / H;
    }
    out.push_back({c.size * 2.9, t, x, y, c.score});
  }
  return out;
}

std::vector<HandRegion> suppress_regions(std::vector<HandRegion> regions, std::int32_t width, std::int32_t height) {
  const double W = width, H = height, L = std::max(W, H);
  std::stable_sort(regions.begin(), regions.end(), [](const HandRegion& a, const HandRegion& b) { return a.score > b.score; });
  std::vector<Box> boxes;
  std::vector<double> scores;
  for (const auto& r : regions) {
    const double half = r.size * L / 2;
    boxes.push_back({r.center_x * W - half, r.center_y * H - half, r.center_x * W + half, r.center_y * H + half});
    scores.push_back(r.score);
  }
  std::vector<HandRegion> out;
  for (const auto& f : non_max_suppression(boxes, scores, 0.45, 100)) {
    out.push_back({std::max(f.x_max - f.x_min, f.y_max - f.y_min) / L, regions[f.index].angle,
                   (f.x_min + f.x_max) / 2 / W, (f.y_min + f.y_max) / 2 / H, f.score});
  }
  return out;
}

}  // namespace kx::hand_detection
