#pragma once
// Telling attached glasses apart and opening their driver.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ar_drivers/config.hpp"
#include "ar_drivers/driver_registry.hpp"

namespace kx::ar_drivers {

/// The device type of a USB device, from its ids.
std::optional<ArDeviceType> classify_usb_device(std::uint16_t product_id, std::uint16_t vendor_id);

/// One entry of the glasses listing.
struct ConnectedGlasses {
  std::string product_name;  // "Unknown" when the device reports none
  std::string manufacturer;  // "Unknown" when none
  ArDeviceType device_type;
  std::uint16_t product_id = 0;
  std::uint16_t vendor_id = 0;
  bool operator==(const ConnectedGlasses&) const = default;
};

/// The attached glasses: the first HID interface that classifies, then, when
/// that is not a Zembra pair, every Zembra device on the USB bus. Any
/// failure gives an empty list (or the HID part alone).
std::vector<ConnectedGlasses> list_connected_glasses(const HidAccessSource& hid = [] { return HidAccess::shared(); });

/// Opens the driver of a device type. `Virtual` is `NotFound`.
GlassesResult<DriverBox> connect_glasses(const ArDeviceType& device_type, const std::optional<GlassesConfig>& config,
                                         const DriverFactory& factory = {});

/// Tries Xreal, XrealOne, Zembra, Rokid, RayNeo and Nreal in this order;
/// the first that opens wins, otherwise `NotFound`.
GlassesResult<DriverBox> autodetect_glasses(const std::optional<GlassesConfig>& config,
                                            const DriverFactory& factory = {});

/// The device type named by a `--ar-device-type` text: the JSON form of
/// ArDeviceType, else one of the lower-case names xreal, xreal_one, rokid,
/// nreal, rayneo, zembra, remote (any letter case; remote listens on
/// "0.0.0.0:4242"). Anything else gives none.
std::optional<ArDeviceType> parse_device_type(std::string_view text);

}  // namespace kx::ar_drivers
