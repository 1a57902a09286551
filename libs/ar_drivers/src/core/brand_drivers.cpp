#include "ar_drivers/brands.hpp"
#include "ar_drivers/driver_registry.hpp"

namespace kx::ar_drivers {
namespace {
BrandOpener not_yet(std::string_view brand) {
  return [brand](const OpenContext&) -> GlassesResult<DriverBox> {
    return tl::unexpected(brand_not_supported_yet(brand));
  };
}
}  // namespace

GlassesError brand_not_supported_yet(std::string_view brand) {
  return GlassesError::other_string(std::string(brand) + " glasses are not supported yet");
}

BrandDrivers builtin_brand_drivers() {
  return BrandDrivers{
      .xreal_air = not_yet("XREAL Air"),
      .xreal_one = not_yet("XREAL One"),
      .rokid = not_yet("Rokid"),
      .nreal_light = not_yet("Nreal Light"),
      .rayneo = not_yet("RayNeo"),
      .zembra = not_yet("Zembra"),
  };
}

}  // namespace kx::ar_drivers
