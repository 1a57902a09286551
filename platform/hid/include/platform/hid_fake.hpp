#pragma once
// A scripted HID library for tests.
//
//   auto hid = std::make_shared<FakeHidBackend>();
//   auto dev = hid->add_device({.path = "p0", .vendor_id = 0x3318, .product_id = 0x0424,
//                               .interface_number = 3});
//   dev->push_report({0x01, 0x02});          // next input report
//   dev->on_write([&](auto bytes) { dev->push_report(reply); });
//   ... driver under test opens "p0" through `hid` ...
//   dev->writes();                           // every output report written
//
// Reads wait for real (a condition variable), so drivers with worker
// threads behave as with a device.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/hid.hpp"

namespace kx::platform {

/// The script and record of one fake interface. Shared between the test and
/// every handle opened on it.
class FakeHidScript {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit FakeHidScript(HidDeviceInfo info) : info_(std::move(info)) {}

  const HidDeviceInfo& info() const { return info_; }

  /// Queues one input report.
  void push_report(Bytes report);
  /// Makes the next read fail with this text (once).
  void fail_next_read(std::string message);
  /// Makes every open of this interface fail with this text.
  void fail_open(std::string message);
  /// Called (outside the lock) for every output report written.
  void on_write(std::function<void(const Bytes&)> hook);
  /// Answers get_feature_report for a report id.
  void set_feature_reply(std::uint8_t report_id, Bytes reply);

  std::vector<Bytes> writes() const;
  std::vector<Bytes> feature_reports() const;
  std::size_t pending_reports() const;
  int open_count() const;
  int close_count() const;

 private:
  friend class FakeHidDevice;
  friend class FakeHidBackend;

  HidDeviceInfo info_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Bytes> reports_;                // guarded by mutex_
  std::optional<std::string> read_failure_;  // guarded by mutex_
  std::optional<std::string> open_failure_;  // guarded by mutex_
  std::function<void(const Bytes&)> write_hook_;  // guarded by mutex_
  std::map<std::uint8_t, Bytes> feature_replies_;  // guarded by mutex_
  std::vector<Bytes> writes_;                // guarded by mutex_
  std::vector<Bytes> feature_reports_;       // guarded by mutex_
  int opens_ = 0;                            // guarded by mutex_
  int closes_ = 0;                           // guarded by mutex_
};

/// A HID library that presents a scripted set of interfaces and USB devices.
class FakeHidBackend final : public HidBackend {
 public:
  /// Adds an interface (listed in the order added).
  std::shared_ptr<FakeHidScript> add_device(HidDeviceInfo info);
  void add_usb_device(UsbDeviceInfo info);
  /// Takes the USB devices with these ids off the bus listing (unplugged).
  void remove_usb_device(std::uint16_t vendor_id, std::uint16_t product_id);
  /// Makes enumerate (or the USB listing) fail.
  void fail_enumerate(std::string message);
  void fail_usb_listing(std::string message);
  int enumerate_count() const;

  tl::expected<std::vector<HidDeviceInfo>, HidError> enumerate() override;
  tl::expected<std::vector<UsbDeviceInfo>, HidError> list_usb_devices() override;
  tl::expected<std::unique_ptr<HidDevice>, HidError> open_path(const std::string& path) override;
  tl::expected<std::unique_ptr<HidDevice>, HidError> open(std::uint16_t vendor_id, std::uint16_t product_id,
                                                          const std::optional<std::string>& serial) override;

 private:
  tl::expected<std::unique_ptr<HidDevice>, HidError> open_script(const std::shared_ptr<FakeHidScript>& script);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeHidScript>> devices_;  // guarded by mutex_
  std::vector<UsbDeviceInfo> usb_;                      // guarded by mutex_
  std::optional<std::string> enumerate_failure_;        // guarded by mutex_
  std::optional<std::string> usb_failure_;              // guarded by mutex_
  int enumerations_ = 0;                                // guarded by mutex_
};

}  // namespace kx::platform
