#include "hand_detection/anchors.hpp"

#include <cmath>

namespace kx::hand_detection {

AnchorOptions palm_anchor_options(std::int32_t input_height, std::int32_t input_width) {
  AnchorOptions o;
  o.strides = {8, 16, 16, 16};
  o.aspect_ratios = {1.0};
  o.scale_min = 0.1484375;
  o.scale_max = 0.75;
  o.offset_x = 0.5;
  o.offset_y = 0.5;
  o.blend_aspect_ratio = 1.0;
  o.input_height = input_height;
  o.input_width = input_width;
  o.lowest_layer_three_boxes = false;
  o.unit_size = true;
  return o;
}

std::vector<Anchor> generate_anchors(const AnchorOptions& o) {
  const std::size_t n = o.strides.size();
  auto scale = [&](std::size_t j) {
    if (n == 1) return (o.scale_min + o.scale_max) / 2;
    return o.scale_min + (o.scale_max - o.scale_min) * static_cast<double>(j) / static_cast<double>(n - 1);
  };
  std::vector<Anchor> anchors;
  std::size_t layer = 0;
  while (layer < n) {
    struct Pair {
      double w, h;
    };
    std::vector<Pair> pairs;
    auto add = [&](double s, double ratio) { pairs.push_back({s * std::sqrt(ratio), s / std::sqrt(ratio)}); };
    std::size_t last = layer;
    while (last < n && o.strides[last] == o.strides[layer]) {
      const double s = scale(last);
      if (last == 0 && o.lowest_layer_three_boxes) {
        add(0.1, 1.0);
        add(s, 2.0);
        add(s, 0.5);
      } else {
        for (double r : o.aspect_ratios) add(s, r);
        if (o.blend_aspect_ratio > 0) {
          const double next = last + 1 == n ? 1.0 : scale(last + 1);
          add(std::sqrt(s * next), o.blend_aspect_ratio);
        }
      }
      ++last;
    }
    const std::int32_t stride = o.strides[layer];
    if (stride > 0) {
      const auto rows = static_cast<std::int32_t>(std::ceil(static_cast<double>(o.input_height) / stride));
      const auto cols = static_cast<std::int32_t>(std::ceil(static_cast<double>(o.input_width) / stride));
      for (std::int32_t y = 0; y < rows; ++y) {
        for (std::int32_t x = 0; x < cols; ++x) {
          for (const auto& p : pairs) {
            Anchor a;
            a.x_center = (x + o.offset_x) / cols;
            a.y_center = (y + o.offset_y) / rows;
            a.w = o.unit_size ? 1.0 : p.w;
            a.h = o.unit_size ? 1.0 : p.h;
            anchors.push_back(a);
          }
        }
      }
    }
    layer = last;
  }
  return anchors;
}

}  // namespace kx::hand_detection
