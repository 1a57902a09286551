#pragma once
// The glasses choice and driver options the renderer gets on its command
// line: `ArDeviceType` (inside the start record) and `GlassesConfig` (the
// `--glasses-config` value) with its `ZembraConfig`.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/describe.hpp"

namespace kx::ar_drivers {

/// The kind of device chosen for the run.
namespace ar_device_type {
/// No glasses: the workspace runs on its own.
struct Virtual {
  bool operator==(const Virtual&) const = default;
};
KX_VARIANT_UNIT(Virtual)
struct Xreal {
  bool operator==(const Xreal&) const = default;
};
KX_VARIANT_UNIT(Xreal)
struct XrealOne {
  bool operator==(const XrealOne&) const = default;
};
KX_VARIANT_UNIT(XrealOne)
struct Rokid {
  bool operator==(const Rokid&) const = default;
};
KX_VARIANT_UNIT(Rokid)
struct Nreal {
  bool operator==(const Nreal&) const = default;
};
KX_VARIANT_UNIT(Nreal)
struct RayNeo {
  bool operator==(const RayNeo&) const = default;
};
KX_VARIANT_UNIT(RayNeo)
struct Zembra {
  bool operator==(const Zembra&) const = default;
};
KX_VARIANT_UNIT(Zembra)
/// Head poses arrive as UDP datagrams at this local address ("host:port").
struct Remote {
  std::string address;
  bool operator==(const Remote&) const = default;
};
KX_VARIANT_NEWTYPE(Remote, address)
using ArDeviceType = std::variant<Virtual, Xreal, XrealOne, Rokid, Nreal, RayNeo, Zembra, Remote>;
KX_VARIANT_ENUM(ArDeviceType)
}  // namespace ar_device_type
using ar_device_type::ArDeviceType;

/// Options of the Zembra glasses driver. The member values are what the
/// driver uses when the configuration has no Zembra part (on read every
/// field but `sdk_path` is required).
struct ZembraConfig {
  /// Device type 2: ask the glasses library for 6DoF tracking (else 3DoF).
  bool enable_6dof = false;
  /// Device type 0: register the raw IMU callback (else the pose callback).
  bool use_raw_imu_mode = false;
  /// The glasses library to load; none searches the default places.
  std::optional<std::string> sdk_path;
  /// Start the library's usage-statistics reporter after connecting.
  bool enable_stat = true;
  bool operator==(const ZembraConfig&) const = default;
};
KX_RECORD(ZembraConfig, KX_FIELD(enable_6dof), KX_FIELD(use_raw_imu_mode), KX_FIELD(sdk_path), KX_FIELD(enable_stat))

/// The `--glasses-config` record.
struct GlassesConfig {
  std::optional<ZembraConfig> zembra;
  /// Register the glasses library's camera-frame callback.
  bool enable_camera_callback = false;
  bool operator==(const GlassesConfig&) const = default;
};
KX_RECORD(GlassesConfig, KX_FIELD(zembra), KX_FIELD(enable_camera_callback))

/// The record of the `--glasses-config` text; none when the text is absent
/// or not a valid `GlassesConfig`. Prints and logs nothing.
std::optional<GlassesConfig> parse_glasses_config_arg(std::optional<std::string_view> text);

}  // namespace kx::ar_drivers
