#include "render/frame_change.hpp"

#include <cmath>

namespace kx::engine::frame_change {

namespace {

bool same_camera(const ExtractedView& a, const ExtractedView& b) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      if (std::abs(a.view_from_world[c][r] - b.view_from_world[c][r]) > kViewRotationTolerance) return false;
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a.camera_position[i] - b.camera_position[i]) > kViewPositionTolerance) return false;
  }
  return true;
}

bool same_view(const ExtractedView& a, const ExtractedView& b) {
  return a.camera == b.camera && a.order == b.order && a.target == b.target && a.target_size == b.target_size &&
         a.clip_from_view == b.clip_from_view && a.clear == b.clear && a.hdr == b.hdr && a.ambient == b.ambient &&
         a.grid == b.grid && a.directional_lights == b.directional_lights && a.opaque == b.opaque &&
         a.transparent == b.transparent && a.lines == b.lines && a.ui == b.ui && same_camera(a, b);
}

}  // namespace

bool same_picture(const RenderFrame& shown, const RenderFrame& next) {
  if (shown.windows != next.windows || shown.gui != next.gui || shown.views.size() != next.views.size()) return false;
  for (std::size_t i = 0; i < shown.views.size(); ++i) {
    if (!same_view(shown.views[i], next.views[i])) return false;
  }
  return true;
}

}  // namespace kx::engine::frame_change
