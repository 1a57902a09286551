#include <dlfcn.h>
#include <libudev.h>
#include <poll.h>

#include <filesystem>

#include <fmt/format.h>

#include "ar_drivers/detection.hpp"
#include "bridge/shared_records.hpp"
#include "common_qor/socket_name.hpp"
#include "common_qor/storage_manager.hpp"
#include "native/library.hpp"

namespace kx::native {

namespace {

std::string brand_of(const ar_drivers::ArDeviceType& type) {
  return std::visit(
      [](const auto& t) -> std::string {
        using T = std::decay_t<decltype(t)>;
        namespace a = ar_drivers::ar_device_type;
        if constexpr (std::is_same_v<T, a::Xreal> || std::is_same_v<T, a::XrealOne>) return "XREAL";
        else if constexpr (std::is_same_v<T, a::Nreal>) return "Nreal";
        else if constexpr (std::is_same_v<T, a::Rokid>) return "Rokid";
        else if constexpr (std::is_same_v<T, a::RayNeo>) return "RayNeo";
        else if constexpr (std::is_same_v<T, a::Zembra>) return "Zembra";
        else if constexpr (std::is_same_v<T, a::Remote>) return "Remote";
        else return "Virtual";
      },
      type);
}

std::string sysattr(udev_device* d, const char* name) {
  const char* v = udev_device_get_sysattr_value(d, name);
  return v ? std::string(v) : std::string();
}

std::uint16_t hex16(const std::string& s) {
  try {
    unsigned long v = std::stoul(s, nullptr, 16);
    return v <= 0xffff ? static_cast<std::uint16_t>(v) : 0;
  } catch (...) {
    return 0;
  }
}

/// Glasses through the detection table, USB devices and hot-plug through
/// udev.
class LinuxDeviceSource final : public DeviceSource {
 public:
  LinuxDeviceSource() {
    udev_ = udev_new();
    if (!udev_) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_) {
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr);
      if (udev_monitor_enable_receiving(monitor_) < 0) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
      }
    }
  }
  ~LinuxDeviceSource() override {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
  }

  std::vector<bridge::ArDevice> connected_glasses() override {
    std::vector<bridge::ArDevice> out;
    for (const auto& g : ar_drivers::list_connected_glasses()) {
      auto type = bridge::convert<bridge::ArDeviceType>(g.device_type);
      if (!type) continue;
      out.push_back(bridge::ArDevice{fmt::format("{:04x}:{:04x}", g.vendor_id, g.product_id), g.product_name,
                                     brand_of(g.device_type), g.vendor_id, g.product_id, *type});
    }
    return out;
  }

  std::vector<bridge::UsbDevice> usb_devices() override {
    std::vector<bridge::UsbDevice> out;
    std::lock_guard lock(mutex_);
    if (!udev_) return out;
    udev_enumerate* e = udev_enumerate_new(udev_);
    if (!e) return out;
    udev_enumerate_add_match_subsystem(e, "usb");
    udev_enumerate_add_match_property(e, "DEVTYPE", "usb_device");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      udev_device* d = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      if (!d) continue;
      bridge::UsbDevice u;
      u.vendorId = hex16(sysattr(d, "idVendor"));
      u.productId = hex16(sysattr(d, "idProduct"));
      u.product = sysattr(d, "product");
      u.manufacturer = sysattr(d, "manufacturer");
      u.serialNumber = sysattr(d, "serial");
      interfaces_of(d, u);
      out.push_back(std::move(u));
      udev_device_unref(d);
    }
    udev_enumerate_unref(e);
    return out;
  }

  void wait_for_change(std::stop_token stop, std::chrono::milliseconds timeout) override {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      if (!monitor_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      pollfd p{udev_monitor_get_fd(monitor_), POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        std::lock_guard lock(mutex_);
        while (udev_device* d = udev_monitor_receive_device(monitor_)) udev_device_unref(d);
        return;
      }
    }
  }

 private:
  void interfaces_of(udev_device* parent, bridge::UsbDevice& u) {
    udev_enumerate* e = udev_enumerate_new(udev_);
    if (!e) return;
    udev_enumerate_add_match_parent(e, parent);
    udev_enumerate_add_match_property(e, "DEVTYPE", "usb_interface");
    udev_enumerate_scan_devices(e);
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      udev_device* d = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      if (!d) continue;
      u.interfaces.push_back(
          bridge::UsbDeviceInterface{static_cast<std::uint8_t>(hex16(sysattr(d, "bInterfaceNumber"))), sysattr(d, "interface")});
      udev_device_unref(d);
    }
    udev_enumerate_unref(e);
  }

  std::mutex mutex_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

std::string own_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) && info.dli_fname)
    return std::filesystem::absolute(info.dli_fname).parent_path().string();
  return {};
}

}  // namespace

Platform default_platform() {
  Platform p;
  auto randr = std::make_shared<platform::RandrMonitors>();
  p.monitors = randr;
  p.virtual_displays = randr;
  p.picker = std::make_shared<platform::X11TargetPicker>();
  p.gamepads = std::make_shared<platform::UinputBus>();
  p.devices = std::make_shared<LinuxDeviceSource>();
  p.socket_path = [] { return common_qor::socket_name(); };
  p.storage_dir = [] { return storage_manager::storage_dir(); };
  p.library_folder = own_folder();
  return p;
}

}  // namespace kx::native
