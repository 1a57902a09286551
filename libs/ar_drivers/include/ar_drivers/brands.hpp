#pragma once
// The open functions of the brand drivers, one per brand folder. Each opens
// the attached glasses of its brand and returns the driver, or the error of
// the first step that failed. Entries of the table in
// src/core/brand_drivers.cpp.

#include "ar_drivers/driver_registry.hpp"

namespace kx::ar_drivers {

GlassesResult<DriverBox> open_xreal_air(const OpenContext& context);
GlassesResult<DriverBox> open_xreal_one(const OpenContext& context);
GlassesResult<DriverBox> open_rokid(const OpenContext& context);
GlassesResult<DriverBox> open_nreal_light(const OpenContext& context);
GlassesResult<DriverBox> open_rayneo(const OpenContext& context);
GlassesResult<DriverBox> open_zembra(const OpenContext& context);

}  // namespace kx::ar_drivers
