#include "ar_drivers/brands.hpp"
#include "ar_drivers/driver_registry.hpp"

namespace kx::ar_drivers {
GlassesError brand_not_supported_yet(std::string_view brand) {
  return GlassesError::other_string(std::string(brand) + " glasses are not supported yet");
}

BrandDrivers builtin_brand_drivers() {
  return BrandDrivers{
      .xreal_air = open_xreal_air,
      .xreal_one = open_xreal_one,
      .rokid = open_rokid,
      .nreal_light = open_nreal_light,
      .rayneo = open_rayneo,
      .zembra = open_zembra,
  };
}

}  // namespace kx::ar_drivers
