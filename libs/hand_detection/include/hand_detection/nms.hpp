#pragma once
// Score-weighted non-maximum suppression.

#include <cstdint>
#include <span>
#include <vector>

namespace kx::hand_detection {

struct Box {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

struct FusedBox {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::uint64_t index = 0;  // the group's best box in the input list
  double score = 0;         // that box's score
};

/// Walks the boxes from the best score down; each box that is not yet taken
/// absorbs every later untaken box overlapping it by more than `threshold`
/// (intersection over union), and the group comes out as the score-weighted
/// mean of its corners. At most `max_output` groups.
std::vector<FusedBox> non_max_suppression(std::span<const Box> boxes, std::span<const double> scores, double threshold,
                                          std::uint64_t max_output);

}  // namespace kx::hand_detection
