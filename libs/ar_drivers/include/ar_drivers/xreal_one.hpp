#pragma once
// The XREAL One family: sensors and settings over TCP to the glasses' own
// network interface on the USB link.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "ar_drivers/driver_registry.hpp"

namespace kx::ar_drivers::xreal_one {

struct OneModel {
  std::uint8_t index;
  std::string_view name;
  /// Degrees of display tilt; 0 with `has_pitch` false means none.
  float pitch;
  bool has_pitch;
};
inline constexpr std::array kOneModels{
    OneModel{0, "Xreal OnePro", -35.0f, true},
    OneModel{1, "Xreal One", 0.0f, false},
    OneModel{2, "Xreal OneS", 0.0f, false},
    OneModel{3, "Xreal R1", 0.0f, false},
};

/// Where the glasses listen.
struct Endpoint {
  std::string host = "169.254.2.1";
  std::uint16_t sensor_port = 52998;
  std::uint16_t control_port = 52999;
};

/// Opens the driver against `endpoint` (the factory uses the default).
GlassesResult<DriverBox> open_xreal_one_at(const OpenContext& context, const Endpoint& endpoint);

}  // namespace kx::ar_drivers::xreal_one
