#pragma once
// How the factory reaches the brand drivers.
//
// Each brand folder (src/xreal_air, src/xreal_one, src/rokid, src/nreal_light,
// src/rayneo, src/zembra) defines its open function declared in
// ar_drivers/brands.hpp, with the signature of `BrandOpener`. The table of
// built-in brands, `builtin_brand_drivers` in src/core/brand_drivers.cpp, is
// the one place that names them: a brand whose driver is not built yet
// answers `brand_not_supported_yet` there. Plugging in a brand means
// pointing its entry at its open function and listing its sources in
// drivers.cmake; nothing else in the factory changes.
//
// Tests build a `DriverFactory` with their own table and HID access.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "ar_drivers/config.hpp"
#include "ar_drivers/glasses_driver.hpp"
#include "ar_drivers/hid_manager.hpp"

namespace kx::ar_drivers {

/// Gives the shared HID access (created on first use), or why there is none
/// (`Other` "Failed to initialize hidapi").
using HidAccessSource = std::function<GlassesResult<std::shared_ptr<HidAccess>>()>;

/// What a brand's open function gets.
struct OpenContext {
  HidAccessSource hid;
  /// The glasses configuration as the renderer received it (absent stays absent).
  std::optional<GlassesConfig> config;
};

using BrandOpener = std::function<GlassesResult<DriverBox>(const OpenContext&)>;

struct BrandDrivers {
  BrandOpener xreal_air;    // ArDeviceType::Xreal
  BrandOpener xreal_one;    // ArDeviceType::XrealOne
  BrandOpener rokid;        // ArDeviceType::Rokid
  BrandOpener nreal_light;  // ArDeviceType::Nreal
  BrandOpener rayneo;       // ArDeviceType::RayNeo
  BrandOpener zembra;       // ArDeviceType::Zembra
};

/// The brands built into this library.
BrandDrivers builtin_brand_drivers();

/// `OtherString` "<brand> glasses are not supported yet".
GlassesError brand_not_supported_yet(std::string_view brand);

/// Everything the factory opens drivers with.
struct DriverFactory {
  HidAccessSource hid = [] { return HidAccess::shared(); };
  BrandDrivers brands = builtin_brand_drivers();
};

}  // namespace kx::ar_drivers
