#include "ar_drivers/detection.hpp"

#include <algorithm>
#include <array>

#include "ar_drivers/remote.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "common_qor/json/json.hpp"

namespace kx::ar_drivers {
namespace {

namespace adt = ar_device_type;

constexpr std::uint16_t kRokidVendorId = 0x04D2;

bool is_xreal_air(std::uint16_t pid) { return xreal_air_model(pid).has_value(); }
bool is_xreal_one(std::uint16_t pid) { return xreal_one_model(pid).has_value(); }

std::string or_unknown(const std::optional<std::string>& s) { return s ? *s : std::string("Unknown"); }

}  // namespace

std::optional<ArDeviceType> classify_usb_device(std::uint16_t product_id, std::uint16_t vendor_id) {
  if (is_xreal_air(product_id)) return adt::Xreal{};
  if (is_xreal_one(product_id)) return adt::XrealOne{};
  if (product_id == 0x573C) {
    if (vendor_id == 0x0486) return adt::Nreal{};
    if (vendor_id == kRokidVendorId) return adt::Rokid{};
    return std::nullopt;
  }
  if (product_id == 0x0680) {
    if (vendor_id == kRokidVendorId) return adt::Rokid{};
    if (vendor_id == 0x05A9) return adt::Nreal{};
    return std::nullopt;
  }
  if (is_zembra_device(vendor_id, product_id)) return adt::Zembra{};
  if (product_id == 0xAF50) {
    if (vendor_id == kRokidVendorId) return adt::Rokid{};
    if (vendor_id == 0x1BBB || vendor_id == 0x3941) return adt::RayNeo{};
    return std::nullopt;
  }
  if (vendor_id == kRokidVendorId) return adt::Rokid{};
  return std::nullopt;
}

std::vector<ConnectedGlasses> list_connected_glasses(const HidAccessSource& hid_source) {
  auto hid = hid_source();
  if (!hid) return {};
  std::vector<ConnectedGlasses> out;
  for (const auto& info : (*hid)->list()) {
    auto type = classify_usb_device(info.product_id, info.vendor_id);
    if (!type) continue;
    out.push_back({or_unknown(info.product_string), or_unknown(info.manufacturer_string), *type, info.product_id,
                   info.vendor_id});
    break;
  }
  bool have_zembra = std::any_of(out.begin(), out.end(), [](const ConnectedGlasses& g) {
    return std::holds_alternative<adt::Zembra>(g.device_type);
  });
  if (!have_zembra) {
    auto usb = (*hid)->list_usb_devices();
    if (usb) {
      bool added = false;
      for (const auto& d : *usb) {
        if (!is_zembra_device(d.vendor_id, d.product_id)) continue;
        out.push_back({or_unknown(d.product), or_unknown(d.manufacturer), adt::Zembra{}, d.product_id, d.vendor_id});
        added = true;
      }
      if (added) KX_DEBUG("ar_drivers::hid_manager", "Zembra found in usb devices");
    }
  }
  return out;
}

GlassesResult<DriverBox> connect_glasses(const ArDeviceType& device_type, const std::optional<GlassesConfig>& config,
                                         const DriverFactory& factory) {
  const OpenContext context{factory.hid, config};
  auto call = [&](const BrandOpener& open) -> GlassesResult<DriverBox> {
    if (!open) return tl::unexpected(GlassesError::not_supported());
    return open(context);
  };
  return std::visit(
      [&](const auto& t) -> GlassesResult<DriverBox> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, adt::Virtual>) return tl::unexpected(GlassesError::not_found());
        else if constexpr (std::is_same_v<T, adt::Xreal>) return call(factory.brands.xreal_air);
        else if constexpr (std::is_same_v<T, adt::XrealOne>) return call(factory.brands.xreal_one);
        else if constexpr (std::is_same_v<T, adt::Rokid>) return call(factory.brands.rokid);
        else if constexpr (std::is_same_v<T, adt::Nreal>) return call(factory.brands.nreal_light);
        else if constexpr (std::is_same_v<T, adt::RayNeo>) return call(factory.brands.rayneo);
        else if constexpr (std::is_same_v<T, adt::Zembra>) return call(factory.brands.zembra);
        else return open_remote(t.address);
      },
      device_type);
}

GlassesResult<DriverBox> autodetect_glasses(const std::optional<GlassesConfig>& config,
                                            const DriverFactory& factory) {
  const std::array<ArDeviceType, 6> order{adt::Xreal{}, adt::XrealOne{}, adt::Zembra{},
                                          adt::Rokid{}, adt::RayNeo{},   adt::Nreal{}};
  for (const auto& type : order) {
    auto driver = connect_glasses(type, config, factory);
    if (driver) return driver;
  }
  return tl::unexpected(GlassesError::not_found());
}

std::optional<ArDeviceType> parse_device_type(std::string_view text) {
  if (auto parsed = kx::json::from_str<ArDeviceType>(text)) return std::move(*parsed);
  const std::string lower = kx::to_lower(text);
  if (lower == "xreal") return adt::Xreal{};
  if (lower == "xreal_one") return adt::XrealOne{};
  if (lower == "rokid") return adt::Rokid{};
  if (lower == "nreal") return adt::Nreal{};
  if (lower == "rayneo") return adt::RayNeo{};
  if (lower == "zembra") return adt::Zembra{};
  if (lower == "remote") return adt::Remote{"0.0.0.0:4242"};
  return std::nullopt;
}

}  // namespace kx::ar_drivers
