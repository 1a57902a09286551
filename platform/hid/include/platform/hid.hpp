#pragma once
// USB HID access: enumeration, open interfaces, reports.
//
// `HidBackend` is the HID library: it lists interfaces and attached USB
// devices and opens interfaces. `HidDevice` is one open interface. The Linux
// implementation sits on hidapi (hidraw) and sysfs (`make_hidapi_backend`);
// the fake (`FakeHidBackend`, platform/hid_fake.hpp) scripts devices for
// tests.
//
// Thread: a backend may be used from any thread. One `HidDevice` is used by
// one thread at a time (the driver that owns it).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace kx::platform {

/// The error of a HID operation, with the HID library's text.
struct HidError {
  std::string message;
};

/// One HID interface as enumeration reports it.
struct HidDeviceInfo {
  /// The operating system's path of the interface; may be empty.
  std::string path{};
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::optional<std::string> serial_number{};
  std::optional<std::string> manufacturer_string{};
  std::optional<std::string> product_string{};
  std::uint16_t release_number = 0;
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  /// -1 when the interface has no number.
  int interface_number = -1;
};

/// One attached USB device (not necessarily a HID one).
struct UsbDeviceInfo {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::optional<std::string> manufacturer{};
  std::optional<std::string> product{};
};

/// One open HID interface; closed when destroyed.
class HidDevice {
 public:
  virtual ~HidDevice() = default;

  /// Writes one output report (first byte: report id, 0 when unnumbered).
  virtual tl::expected<std::size_t, HidError> write(std::span<const std::uint8_t> data) = 0;
  /// Reads one input report, waiting until one arrives (or returning 0 at
  /// once in non-blocking mode).
  virtual tl::expected<std::size_t, HidError> read(std::span<std::uint8_t> buffer) = 0;
  /// Reads one input report, waiting at most `timeout_ms` (-1: forever).
  /// Returns 0 when the wait passed without a report.
  virtual tl::expected<std::size_t, HidError> read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) = 0;
  virtual tl::expected<void, HidError> set_nonblocking(bool nonblocking) = 0;
  /// Sends a feature report (first byte: report id).
  virtual tl::expected<std::size_t, HidError> send_feature_report(std::span<const std::uint8_t> data) = 0;
  /// Reads a feature report; `buffer[0]` holds the report id on entry.
  virtual tl::expected<std::size_t, HidError> get_feature_report(std::span<std::uint8_t> buffer) = 0;
};

/// The HID library.
class HidBackend {
 public:
  virtual ~HidBackend() = default;

  /// Every HID interface of every vendor and product.
  virtual tl::expected<std::vector<HidDeviceInfo>, HidError> enumerate() = 0;
  /// Every attached USB device.
  virtual tl::expected<std::vector<UsbDeviceInfo>, HidError> list_usb_devices() = 0;
  virtual tl::expected<std::unique_ptr<HidDevice>, HidError> open_path(const std::string& path) = 0;
  /// Opens the first interface with these ids (and this serial when given).
  virtual tl::expected<std::unique_ptr<HidDevice>, HidError> open(std::uint16_t vendor_id, std::uint16_t product_id,
                                                                  const std::optional<std::string>& serial) = 0;
};

/// The Linux HID library over hidapi (hidraw); USB devices are listed from
/// sysfs. Errors: the failure of `hid_init`.
tl::expected<std::shared_ptr<HidBackend>, HidError> make_hidapi_backend();

}  // namespace kx::platform
