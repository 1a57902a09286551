#pragma once
// Per-axis remapping of the head orientation that the renderer applies in
// server mode, persisted under the name "glasses_imu_config" and edited by
// the control application.

#include <optional>
#include <string>

#include "base/describe.hpp"

namespace kx::common_qor {

/// The mapping of one output axis: the angle named by `source` (the axis's
/// own angle when none or not one of "yaw", "pitch", "roll"), negated when
/// `invert`, times `sensitivity`, plus `offset` (degrees, as the control
/// application stores it); a disabled axis yields 0.
struct ImuConfigItem {
  bool enabled = true;
  float sensitivity = 1.0f;
  bool invert = false;
  float offset = 0.0f;
  std::optional<std::string> source;
  bool operator==(const ImuConfigItem&) const = default;
};
KX_RECORD(ImuConfigItem, KX_FIELD(enabled), KX_FIELD(sensitivity), KX_FIELD(invert), KX_FIELD(offset),
          KX_FIELD(source))

/// The three axes; the default maps every axis to itself unchanged.
struct ImuConfig {
  ImuConfigItem yaw;
  ImuConfigItem pitch;
  ImuConfigItem roll;
  bool operator==(const ImuConfig&) const = default;
};
KX_RECORD(ImuConfig, KX_FIELD(yaw), KX_FIELD(pitch), KX_FIELD(roll))

}  // namespace kx::common_qor
