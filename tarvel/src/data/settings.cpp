#include "base/debug.hpp"
#include "base/text.hpp"
#include "data/app_settings.hpp"
#include "data/glass_state.hpp"

namespace kx::tarvel::data {

std::optional<std::string> passthrough_camera_uid_from_text(std::string_view typed) {
  std::string_view trimmed = kx::trim(typed);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

void kx_debug(kx::Tag<GlassState>, kx::DebugWriter& w, const GlassState& s) {
  constexpr auto d = kx::describe<GlassState>();
  w.record(d.name, d.field_count + 9, [&] {
    kx::for_each_field(d, [&](const auto& f) { w.field(f.name, f.get(s)); });
    w.field("glasses_reference", s.glasses_reference);
    w.field("position_reference", s.position_reference);
    w.field("last_scaled_position", s.last_scaled_position);
    w.field("reference_world_position", s.reference_world_position);
    w.field("camera_base_rotation", s.camera_base_rotation);
    w.field("quat", s.quat);
    w.field("is_calibrated", s.is_calibrated);
    w.field("is_calibrating", s.is_calibrating);
    w.field("calibration_progress", s.calibration_progress);
  });
}

}  // namespace kx::tarvel::data
