#pragma once
// The XREAL Air family (Air, Air 2, Air 2 Pro, Air 2 Ultra, Xbx A01 and Xbx
// A01 Plus). The driver is opened by `open_xreal_air` (ar_drivers/brands.hpp);
// its wire formats are in ar_drivers/xreal_air_packets.hpp.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx::ar_drivers::xreal_air {

struct AirModel {
  std::uint8_t index;
  std::array<std::uint16_t, 2> product_ids;
  std::string_view name;
  /// Xbx models: 4-byte display-mode codes, an initialisation handshake and
  /// a clock heartbeat on the MCU interface, a clock sync on the IMU one.
  bool xbx;
};

inline constexpr std::array kAirModels{
    AirModel{.index = 0, .product_ids = {0x0423, 0x0424}, .name = "XREAL Air", .xbx = false},
    AirModel{.index = 1, .product_ids = {0x0427, 0x0428}, .name = "XREAL Air 2", .xbx = false},
    AirModel{.index = 2, .product_ids = {0x0431, 0x0432}, .name = "XREAL Air 2 Pro", .xbx = false},
    AirModel{.index = 3, .product_ids = {0x0425, 0x0426}, .name = "XREAL Air 2 Ultra", .xbx = false},
    AirModel{.index = 4, .product_ids = {0x043F, 0x0440}, .name = "XREAL Xbx A01", .xbx = true},
    AirModel{.index = 5, .product_ids = {0x0441, 0x0442}, .name = "XREAL Xbx A01 Plus", .xbx = true},
};

/// The model of a product id, or null.
const AirModel* find_air_model(std::uint16_t product_id);

}  // namespace kx::ar_drivers::xreal_air
