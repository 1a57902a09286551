#include "ar_drivers/hid_manager.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include "base/debug.hpp"

namespace kx::ar_drivers {
namespace {

struct ModelIds {
  std::uint16_t pid;
  int model;
};

constexpr std::array kAirModels{
    ModelIds{0x0423, 0}, ModelIds{0x0424, 0}, ModelIds{0x0427, 1}, ModelIds{0x0428, 1},
    ModelIds{0x0431, 2}, ModelIds{0x0432, 2}, ModelIds{0x0425, 3}, ModelIds{0x0426, 3},
    ModelIds{0x043F, 4}, ModelIds{0x0440, 4}, ModelIds{0x0441, 5}, ModelIds{0x0442, 5},
};

constexpr std::array kOneModels{
    ModelIds{0x0435, 0}, ModelIds{0x0436, 0}, ModelIds{0x0437, 1}, ModelIds{0x0438, 1},
    ModelIds{0x043D, 2}, ModelIds{0x043E, 2}, ModelIds{0x1D9C, 3}, ModelIds{0x1D9D, 3},
};

struct AirInterfaces {
  int imu;
  int mcu;
};
// Indexed by Air model.
constexpr std::array<AirInterfaces, 6> kAirInterfaces{{{3, 4}, {3, 4}, {3, 4}, {2, 8}, {1, 0}, {1, 0}}};

constexpr std::uint16_t kZembraVendorId = 0x35CA;
constexpr std::array<std::uint16_t, 15> kZembraProductIds{0x1011, 0x1013, 0x1015, 0x1017, 0x1019,
                                                          0x101B, 0x101D, 0x1101, 0x1104, 0x1121,
                                                          0x1131, 0x1141, 0x1151, 0x1201, 0x1211};

template <std::size_t N>
std::optional<int> find_model(const std::array<ModelIds, N>& table, std::uint16_t pid) {
  for (const auto& m : table)
    if (m.pid == pid) return m.model;
  return std::nullopt;
}

GlassesResult<HidDeviceHandle> wrap(tl::expected<HidDeviceHandle, kx::platform::HidError> r) {
  if (!r) return tl::unexpected(GlassesError::hid(std::move(r.error().message)));
  return std::move(*r);
}

}  // namespace

std::string describe(const DeviceInfo& info) {
  return "DeviceInfo { vendor_id: " + std::to_string(info.vendor_id) +
         ", product_id: " + std::to_string(info.product_id) + ", path: " + kx::debug(info.path) + " }";
}

GlassesResult<std::shared_ptr<HidAccess>> HidAccess::create(std::shared_ptr<kx::platform::HidBackend> backend) {
  auto list = backend->enumerate();
  if (!list) return tl::unexpected(GlassesError::other("Failed to initialize hidapi"));
  return std::shared_ptr<HidAccess>(new HidAccess(std::move(backend), std::move(*list)));
}

GlassesResult<std::shared_ptr<HidAccess>> HidAccess::shared() {
  // Never destroyed: it is made on first use, often after the objects whose
  // threads use it, and static objects go in the reverse order of their
  // making, so at exit those threads could still read it after its end.
  static std::once_flag once;
  static auto* access = new GlassesResult<std::shared_ptr<HidAccess>>(tl::unexpected(GlassesError::not_found()));
  std::call_once(once, [] {
    auto backend = kx::platform::make_hidapi_backend();
    if (!backend)
      *access = tl::unexpected(GlassesError::other("Failed to initialize hidapi"));
    else
      *access = create(std::move(*backend));
  });
  return *access;
}

GlassesResult<HidDeviceHandle> HidAccess::open_ids(std::uint16_t vendor_id, std::uint16_t product_id) const {
  return wrap(backend_->open(vendor_id, product_id, std::nullopt));
}

GlassesResult<HidDeviceHandle> HidAccess::open_path(const std::string& path) const {
  return wrap(backend_->open_path(path));
}

GlassesResult<HidDeviceHandle> HidAccess::open_ids_serial(std::uint16_t vendor_id, std::uint16_t product_id,
                                                          const std::string& serial) const {
  return wrap(backend_->open(vendor_id, product_id, serial));
}

GlassesResult<std::vector<kx::platform::UsbDeviceInfo>> HidAccess::list_usb_devices() const {
  auto r = backend_->list_usb_devices();
  if (!r) return tl::unexpected(GlassesError::hid(std::move(r.error().message)));
  return std::move(*r);
}

GlassesResult<HidDeviceHandle> open_device(const HidAccess& hid, const DeviceInfo& info) {
  if (!info.path.empty()) return hid.open_path(info.path);
  if (info.serial_number) return hid.open_ids_serial(info.vendor_id, info.product_id, *info.serial_number);
  return tl::unexpected(GlassesError::hid("cannot open " + describe(info) + ": no path and no serial number"));
}

std::optional<int> xreal_air_model(std::uint16_t product_id) { return find_model(kAirModels, product_id); }
std::optional<int> xreal_one_model(std::uint16_t product_id) { return find_model(kOneModels, product_id); }

bool is_zembra_device(std::uint16_t vendor_id, std::uint16_t product_id) {
  return vendor_id == kZembraVendorId &&
         std::find(kZembraProductIds.begin(), kZembraProductIds.end(), product_id) != kZembraProductIds.end();
}

std::optional<int> xreal_interface_number(int air_model, int role) {
  if (air_model < 0 || air_model >= static_cast<int>(kAirInterfaces.size()) || (role != 0 && role != 1))
    return std::nullopt;
  const auto& ifs = kAirInterfaces[static_cast<std::size_t>(air_model)];
  return role == 0 ? ifs.imu : ifs.mcu;
}

GlassesResult<HidDeviceHandle> open_xreal_interface(const HidAccess& hid, int air_model, int role) {
  auto wanted = xreal_interface_number(air_model, role);
  if (!wanted) return tl::unexpected(GlassesError::not_found());
  for (const auto& info : hid.list()) {
    if (info.vendor_id != kXrealVendorId) continue;
    auto model = xreal_air_model(info.product_id);
    if (!model || *model != air_model) continue;
    if (info.interface_number != *wanted) continue;
    return open_device(hid, info);
  }
  return tl::unexpected(GlassesError::not_found());
}

}  // namespace kx::ar_drivers
