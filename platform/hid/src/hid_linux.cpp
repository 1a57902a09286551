// The Linux HID library: hidapi over hidraw, USB listing from sysfs.

#include <hidapi/hidapi.h>

#include <climits>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/text.hpp"
#include "platform/hid.hpp"

namespace kx::platform {
namespace {

std::optional<std::string> from_wide(const wchar_t* s) {
  if (!s) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; s[i] != L'\0' && i < 1024; ++i) {
    auto cp = static_cast<char32_t>(s[i]);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    kx::append_utf8(out, cp);
  }
  return out;
}

std::wstring to_wide(std::string_view utf8) {
  // Serial numbers are ASCII in practice; other bytes are widened as they are.
  std::wstring out;
  for (unsigned char c : utf8) out.push_back(static_cast<wchar_t>(c));
  return out;
}

HidError error_of(hid_device* dev, const char* fallback) {
  auto text = from_wide(hid_error(dev));
  return HidError{text && !text->empty() ? *text : std::string(fallback)};
}


class HidapiDevice final : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* dev) : dev_(dev) {}
  ~HidapiDevice() override { hid_close(dev_); }
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  tl::expected<std::size_t, HidError> write(std::span<const std::uint8_t> data) override {
    int n = hid_write(dev_, data.data(), data.size());
    if (n < 0) return tl::unexpected(error_of(dev_, "hid_write failed"));
    return static_cast<std::size_t>(n);
  }
  tl::expected<std::size_t, HidError> read(std::span<std::uint8_t> buffer) override {
    int n = hid_read(dev_, buffer.data(), buffer.size());
    if (n < 0) return tl::unexpected(error_of(dev_, "hid_read failed"));
    return static_cast<std::size_t>(n);
  }
  tl::expected<std::size_t, HidError> read_timeout(std::span<std::uint8_t> buffer, int timeout_ms) override {
    int n = hid_read_timeout(dev_, buffer.data(), buffer.size(), timeout_ms);
    if (n < 0) return tl::unexpected(error_of(dev_, "hid_read_timeout failed"));
    return static_cast<std::size_t>(n);
  }
  tl::expected<void, HidError> set_nonblocking(bool nonblocking) override {
    if (hid_set_nonblocking(dev_, nonblocking ? 1 : 0) < 0)
      return tl::unexpected(error_of(dev_, "hid_set_nonblocking failed"));
    return {};
  }
  tl::expected<std::size_t, HidError> send_feature_report(std::span<const std::uint8_t> data) override {
    int n = hid_send_feature_report(dev_, data.data(), data.size());
    if (n < 0) return tl::unexpected(error_of(dev_, "hid_send_feature_report failed"));
    return static_cast<std::size_t>(n);
  }
  tl::expected<std::size_t, HidError> get_feature_report(std::span<std::uint8_t> buffer) override {
    int n = hid_get_feature_report(dev_, buffer.data(), buffer.size());
    if (n < 0) return tl::unexpected(error_of(dev_, "hid_get_feature_report failed"));
    return static_cast<std::size_t>(n);
  }

 private:
  hid_device* dev_;
};

/// Reads a small sysfs attribute (at most one line of 256 bytes).
std::optional<std::string> read_attr(const std::filesystem::path& p) {
  std::ifstream in(p);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);  // sysfs attributes are at most one page
  if (line.size() > 256) line.resize(256);
  line = std::string(kx::trim(line));
  return kx::utf8_lossy(line);
}

std::optional<std::uint16_t> read_hex16(const std::filesystem::path& p) {
  auto text = read_attr(p);
  if (!text || text->empty() || text->size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : *text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return static_cast<std::uint16_t>(value);
}

class HidapiBackend final : public HidBackend {
 public:
  ~HidapiBackend() override = default;

  tl::expected<std::vector<HidDeviceInfo>, HidError> enumerate() override {
    std::lock_guard lock(mutex_);
    hid_device_info* list = hid_enumerate(0, 0);
    std::vector<HidDeviceInfo> out;
    for (hid_device_info* d = list; d; d = d->next) {
      HidDeviceInfo info;
      info.path = d->path ? d->path : "";
      info.vendor_id = d->vendor_id;
      info.product_id = d->product_id;
      info.serial_number = from_wide(d->serial_number);
      info.manufacturer_string = from_wide(d->manufacturer_string);
      info.product_string = from_wide(d->product_string);
      info.release_number = d->release_number;
      info.usage_page = d->usage_page;
      info.usage = d->usage;
      info.interface_number = d->interface_number;
      out.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return out;
  }

  tl::expected<std::vector<UsbDeviceInfo>, HidError> list_usb_devices() override {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it("/sys/bus/usb/devices", ec);
    if (ec) return tl::unexpected(HidError{"cannot list USB devices: " + ec.message()});
    std::vector<UsbDeviceInfo> out;
    for (const auto& entry : it) {
      auto vid = read_hex16(entry.path() / "idVendor");
      auto pid = read_hex16(entry.path() / "idProduct");
      if (!vid || !pid) continue;  // interfaces and hubs' ports have no ids
      out.push_back({*vid, *pid, read_attr(entry.path() / "manufacturer"), read_attr(entry.path() / "product")});
    }
    return out;
  }

  tl::expected<std::unique_ptr<HidDevice>, HidError> open_path(const std::string& path) override {
    hid_device* dev = hid_open_path(path.c_str());
    if (!dev) return tl::unexpected(error_of(nullptr, "Failed to open a device with path"));
    return std::unique_ptr<HidDevice>(std::make_unique<HidapiDevice>(dev));
  }

  tl::expected<std::unique_ptr<HidDevice>, HidError> open(std::uint16_t vendor_id, std::uint16_t product_id,
                                                          const std::optional<std::string>& serial) override {
    std::wstring wide;
    if (serial) wide = to_wide(*serial);
    hid_device* dev = hid_open(vendor_id, product_id, serial ? wide.c_str() : nullptr);
    if (!dev) return tl::unexpected(error_of(nullptr, "No HID devices with requested VID/PID/serial number found"));
    return std::unique_ptr<HidDevice>(std::make_unique<HidapiDevice>(dev));
  }

 private:
  std::mutex mutex_;  // hid_enumerate is not reentrant
};

}  // namespace

tl::expected<std::shared_ptr<HidBackend>, HidError> make_hidapi_backend() {
  static std::once_flag once;
  static int status = 0;
  std::call_once(once, [] { status = hid_init(); });
  if (status != 0) return tl::unexpected(error_of(nullptr, "hid_init failed"));
  return std::shared_ptr<HidBackend>(std::make_shared<HidapiBackend>());
}

}  // namespace kx::platform
