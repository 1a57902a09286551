#pragma once
// The fixed anchor positions of the palm network's outputs.

#include <cstdint>
#include <vector>

namespace kx::hand_detection {

/// In units of the network input (0 to 1 across its width and height).
struct Anchor {
  double x_center = 0;
  double y_center = 0;
  double w = 0;
  double h = 0;
  bool operator==(const Anchor&) const = default;
};

struct AnchorOptions {
  std::vector<std::int32_t> strides;  // one per layer
  std::vector<double> aspect_ratios;
  double scale_min = 0;
  double scale_max = 0;
  double offset_x = 0;
  double offset_y = 0;
  double blend_aspect_ratio = 0;
  std::int32_t input_height = 0;
  std::int32_t input_width = 0;
  bool lowest_layer_three_boxes = false;
  bool unit_size = false;
};

/// The options the palm detector uses, for an input of the given size.
AnchorOptions palm_anchor_options(std::int32_t input_height, std::int32_t input_width);

/// Anchors layer group by layer group (consecutive layers of equal stride),
/// each group row by row, column by column, then pair by pair.
std::vector<Anchor> generate_anchors(const AnchorOptions& options);

}  // namespace kx::hand_detection
