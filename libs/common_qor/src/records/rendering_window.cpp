#include "common_qor/rendering_window.hpp"

namespace kx::common_qor {

bool RenderingWindow::is_display_at_point(std::int32_t px, std::int32_t py,
                                          const DisplayIdAtPoint& display_id_at_point) const {
  if (!display_id_at_point) return false;
  std::optional<std::uint32_t> display = display_id_at_point(px, py);
  return display && *display == id;
}

}  // namespace kx::common_qor
