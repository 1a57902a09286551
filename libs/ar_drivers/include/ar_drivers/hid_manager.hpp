#pragma once
// Shared HID access for the drivers: the one enumeration of HID interfaces,
// opening interfaces, and the USB ids of the supported glasses families.
//
// The process uses one `HidAccess` (`HidAccess::shared`, over hidapi),
// created on first use; its interface list is enumerated once and never
// again, so glasses attached later are seen after a restart. Tests build
// their own over a `FakeHidBackend`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ar_drivers/glasses_driver.hpp"
#include "platform/hid.hpp"

namespace kx::ar_drivers {

/// One HID interface (vendor_id, product_id, interface_number, path,
/// serial_number, manufacturer_string, product_string, ...).
using DeviceInfo = kx::platform::HidDeviceInfo;
/// An open HID interface, closed when destroyed.
using HidDeviceHandle = std::unique_ptr<kx::platform::HidDevice>;

/// The diagnostic text of a record: DeviceInfo { vendor_id: .., product_id: .., path: ".." }.
std::string describe(const DeviceInfo& info);

/// The HID library with its one enumeration.
///
/// Thread: immutable after creation; any thread.
class HidAccess {
 public:
  /// Enumerates once through `backend`. Errors: `Other` "Failed to
  /// initialize hidapi" when the enumeration fails.
  static GlassesResult<std::shared_ptr<HidAccess>> create(std::shared_ptr<kx::platform::HidBackend> backend);
  /// The process-wide access over hidapi, created once (concurrent first
  /// callers wait); a failed creation is kept and reported to every caller.
  static GlassesResult<std::shared_ptr<HidAccess>> shared();

  /// A copy of the interfaces found at creation.
  const std::vector<DeviceInfo>& list() const { return devices_; }
  GlassesResult<HidDeviceHandle> open_ids(std::uint16_t vendor_id, std::uint16_t product_id) const;
  GlassesResult<HidDeviceHandle> open_path(const std::string& path) const;
  GlassesResult<HidDeviceHandle> open_ids_serial(std::uint16_t vendor_id, std::uint16_t product_id,
                                                 const std::string& serial) const;
  /// Every attached USB device (enumerated on each call).
  GlassesResult<std::vector<kx::platform::UsbDeviceInfo>> list_usb_devices() const;

  kx::platform::HidBackend& backend() const { return *backend_; }

 private:
  HidAccess(std::shared_ptr<kx::platform::HidBackend> backend, std::vector<DeviceInfo> devices)
      : backend_(std::move(backend)), devices_(std::move(devices)) {}

  std::shared_ptr<kx::platform::HidBackend> backend_;
  std::vector<DeviceInfo> devices_;
};

/// Opens a record's interface: by path when it has one, else by ids and
/// serial number when it has one; otherwise `HidError` naming the record.
GlassesResult<HidDeviceHandle> open_device(const HidAccess& hid, const DeviceInfo& info);

/// XREAL Air model (0..5) of a product id, or none.
std::optional<int> xreal_air_model(std::uint16_t product_id);
/// XREAL One model (0..3) of a product id, or none.
std::optional<int> xreal_one_model(std::uint16_t product_id);
/// True for the Zembra vendor and product ids.
bool is_zembra_device(std::uint16_t vendor_id, std::uint16_t product_id);

inline constexpr std::uint16_t kXrealVendorId = 0x3318;

/// The interface number of an XREAL Air model: role 0 the IMU, role 1 the MCU.
std::optional<int> xreal_interface_number(int air_model, int role);

/// Opens the IMU (role 0) or MCU (role 1) interface of an XREAL Air family
/// pair: the first listed record of vendor 0x3318 whose product id maps to
/// the same model and whose interface number matches. Errors: `NotFound`;
/// `HidError` when opening fails.
GlassesResult<HidDeviceHandle> open_xreal_interface(const HidAccess& hid, int air_model, int role);

}  // namespace kx::ar_drivers
