#pragma once
// `GlassState`: the head-tracking settings of one glasses model, persisted
// under the name "glasses_state_" followed by the glasses key, plus tracking
// and calibration state that lives in memory only.
//
// The first eleven fields are stored; the last nine are never written nor
// read and start at their initial values in every value read or created.

#include <array>
#include <optional>
#include <string>

#include "base/describe.hpp"

namespace kx {
class DebugWriter;
}

namespace kx::tarvel::data {

struct GlassState {
  // Stored.
  /// The glasses key (storage_manager::glasses_key of the connected name).
  std::string name;
  bool pause_3dof = false;
  float yaw_sensitivity = 1.0f;
  bool invert_yaw = false;
  float pitch_sensitivity = 1.0f;
  bool invert_pitch = false;
  float roll_sensitivity = 1.0f;
  bool invert_roll = false;
  float glasses_sensitivity = 1.0f;
  float six_dof_sensitivity = 5.0f;
  bool pause_6dof = false;

  // Memory only. Quaternions are x, y, z, w; vectors x, y, z.
  std::array<float, 4> glasses_reference{0, 0, 0, 1};
  std::array<float, 3> position_reference{0, 0, 0};
  std::optional<std::array<float, 3>> last_scaled_position;
  std::array<float, 3> reference_world_position{0, 0, 0};
  std::array<float, 4> camera_base_rotation{0, 0, 0, 1};
  std::array<float, 4> quat{0, 0, 0, 1};
  bool is_calibrated = false;
  bool is_calibrating = false;
  std::optional<float> calibration_progress;

  /// The default state of the glasses with this key.
  static GlassState with_key(std::string key) {
    GlassState s;
    s.name = std::move(key);
    return s;
  }

  bool operator==(const GlassState&) const = default;
};
// The stored fields only: this declaration is the JSON form.
KX_RECORD(GlassState, KX_FIELD(name), KX_FIELD(pause_3dof), KX_FIELD(yaw_sensitivity), KX_FIELD(invert_yaw),
          KX_FIELD(pitch_sensitivity), KX_FIELD(invert_pitch), KX_FIELD(roll_sensitivity), KX_FIELD(invert_roll),
          KX_FIELD(glasses_sensitivity), KX_FIELD(six_dof_sensitivity), KX_FIELD(pause_6dof))

/// The debug form shows all twenty fields: the declared ones, then the
/// memory-only ones.
void kx_debug(kx::Tag<GlassState>, kx::DebugWriter& w, const GlassState& s);

}  // namespace kx::tarvel::data
